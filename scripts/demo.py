"""Runs tolva on the bundled examples.

For each examples/*.tolvaml it writes out/<name>.pptx and a PNG preview of every slide
when the engine can write packages; otherwise it shows what the reader made of the file
(or what is wrong with it), using the tolva-debug tool built beside the tests.
"""
from __future__ import annotations

import json
import pathlib
import re
import subprocess
import sys

import tolva

ROOT = pathlib.Path(__file__).resolve().parent.parent
EXAMPLES = ROOT / "examples"
OUT = ROOT / "out"
DEBUG_TOOL = ROOT / "build" / "dev" / "tolva-debug"


def image_assets(path: pathlib.Path, text: str) -> dict[str, bytes]:
    # The engine reads no files: the caller supplies every picture the drawing names.
    assets = {}
    for ref in re.findall(r'<image\b[^>]*\bpath="([^"]+)"', text):
        candidate = path.parent / ref
        if candidate.is_file():
            assets[ref] = candidate.read_bytes()
    return assets


def describe(path: pathlib.Path) -> None:
    if not DEBUG_TOOL.exists():
        print("  (tolva-debug not built; run `make engine`)")
        return
    run = subprocess.run([str(DEBUG_TOOL), "read", str(path)], capture_output=True, text=True)
    try:
        report = json.loads(run.stdout)
    except json.JSONDecodeError:
        print("  " + (run.stdout + run.stderr).strip())
        return
    for diag in report.get("diagnostics", []):
        print(f"  error [{diag['code']}] line {diag['line']}: {diag['message']}")
    slides = report.get("slides", [])
    for i, slide in enumerate(slides, start=1):
        if "elements" in slide:
            kinds = [f"{e['kind']} '{e['id']}'" for e in slide["elements"]]
            print(f"  slide {i}: canvas on {slide['paper']} with {len(kinds)} elements: "
                  + ", ".join(kinds))
        else:
            print(f"  slide {i}: {slide.get('kind', 'semantic')} figure "
                  + json.dumps({k: v for k, v in slide.items() if k != 'kind'})[:300])
    run = subprocess.run([str(DEBUG_TOOL), "lint", str(path)], capture_output=True, text=True)
    try:
        for slide in json.loads(run.stdout).get("slides", []):
            for finding in slide["findings"]:
                if finding["reported"]:
                    kind = "blocking" if finding["blocking"] else "warning"
                    print(f"  {kind}: {finding['line']}")
    except json.JSONDecodeError:
        pass
    for i in range(1, len(slides) + 1):
        preview = OUT / f"{path.stem}-{i}.png"
        run = subprocess.run([str(DEBUG_TOOL), "png", str(path), str(i), "144", str(preview)],
                             capture_output=True, text=True)
        if run.returncode == 0:
            print(f"  preview {preview.relative_to(ROOT)}")
        else:
            print(f"  no preview: {(run.stdout + run.stderr).strip()}")


def main() -> int:
    OUT.mkdir(exist_ok=True)
    failures = 0
    for path in sorted(EXAMPLES.glob("*.tolvaml")):
        text = path.read_text(encoding="utf-8")
        print(f"{path.relative_to(ROOT)}")
        try:
            result = tolva.create(text, image_assets(path, text))
        except NotImplementedError:
            describe(path)
            continue
        except ValueError as err:
            print(f"  error: {err}")
            failures += 1
            continue
        package = OUT / f"{path.stem}.pptx"
        package.write_bytes(result.package_bytes())
        print(f"  wrote {package.relative_to(ROOT)} ({result.slide_count} slide(s))")
        drawing = OUT / f"{path.stem}.vsdx"
        drawing.write_bytes(tolva.create(text, image_assets(path, text), format="vsdx")
                            .package_bytes())
        print(f"  wrote {drawing.relative_to(ROOT)}")
        for slide in range(1, result.slide_count + 1):
            preview = OUT / f"{path.stem}-{slide}.png"
            preview.write_bytes(result.render_png(slide))
            print(f"  wrote {preview.relative_to(ROOT)}")
        for warning in result.warnings:
            print(f"  warning: {warning}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
