"""Digests of everything tolva makes from the examples and the benchmark's reference document.

`python3 tests/golden.py --update` rewrites tests/golden.json; run it when a change alters
outputs on purpose and commit the new file with the change (after a merge conflict in the
file, regenerate it instead of resolving by hand). Without --update it lists the outputs that
differ from the stored digests and exits 1 if any do. tests/test_golden.py runs the check.
"""
from __future__ import annotations

import hashlib
import json
import pathlib
import re
import sys

import tolva

ROOT = pathlib.Path(__file__).resolve().parent.parent
GOLDEN = ROOT / "tests" / "golden.json"
DOCUMENTS = (
    sorted((ROOT / "examples").glob("*.tolvaml"))
    + sorted((ROOT / "tests" / "fixtures").glob("*.tolvaml"))
    + [ROOT / "bench" / "reference.tolvaml"]
)
# Pictures are looked up beside the document first, then among the examples' pictures.
PICTURE_DIRS = (ROOT / "examples",)
PREVIEW_DPIS = (72, 144)


def assets_of(path: pathlib.Path, text: str) -> dict[str, bytes]:
    assets = {}
    for ref in re.findall(r'<image\b[^>]*\bpath="([^"]+)"', text):
        for folder in (path.parent, *PICTURE_DIRS):
            if (folder / ref).is_file():
                assets[ref] = (folder / ref).read_bytes()
                break
    return assets


def digest(value: bytes | str | list[str]) -> str:
    if isinstance(value, list):
        value = "\n".join(value)
    if isinstance(value, str):
        value = value.encode("utf-8")
    return hashlib.sha256(value).hexdigest()


def result_outputs(prefix: str, result: tolva.Result) -> dict[str, str]:
    return {
        f"{prefix}/package": digest(result.package_bytes()),
        f"{prefix}/tolvaml": digest(result.tolvaml),
        f"{prefix}/snapshot": result.snapshot,
        f"{prefix}/warnings": digest(result.warnings),
    }


def outputs() -> dict[str, str]:
    """Every output keyed by document, call and part: package, markup, snapshot, warnings
    and previews of create, of inspect of the created package, and of replace of the created
    package with its own markup, for both formats."""
    found: dict[str, str] = {}
    for path in DOCUMENTS:
        text = path.read_text(encoding="utf-8")
        assets = assets_of(path, text)
        name = path.relative_to(ROOT).with_suffix("").as_posix()
        for fmt in ("pptx", "vsdx"):
            created = tolva.create(text, assets, format=fmt)
            found.update(result_outputs(f"{name}/{fmt}/create", created))
            inspected = tolva.inspect(created.package_bytes(), format=fmt)
            found.update(result_outputs(f"{name}/{fmt}/inspect", inspected))
            replaced = tolva.replace(created.package_bytes(), text, created.snapshot, assets,
                                     format=fmt)
            found.update(result_outputs(f"{name}/{fmt}/replace", replaced))
            if fmt == "pptx":
                for slide in range(1, created.slide_count + 1):
                    for dpi in PREVIEW_DPIS:
                        found[f"{name}/png/{slide}@{dpi}"] = digest(created.render_png(slide, dpi))
    return dict(sorted(found.items()))


def main(argv: list[str]) -> int:
    current = outputs()
    if "--update" in argv:
        GOLDEN.write_text(json.dumps(current, indent=1, sort_keys=True) + "\n", encoding="utf-8")
        print(f"wrote {GOLDEN.relative_to(ROOT)} ({len(current)} outputs)")
        return 0
    stored = json.loads(GOLDEN.read_text(encoding="utf-8"))
    differing = sorted(k for k in current.keys() | stored.keys() if current.get(k) != stored.get(k))
    for key in differing:
        print(f"differs: {key}")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
