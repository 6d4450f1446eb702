"""The documentation's examples do what the documentation says: each complete document
creates a package without a warning and lints clean, pictures from the examples' folder."""
import pathlib
import re

import pytest

import tolva

ROOT = pathlib.Path(__file__).resolve().parent.parent
PICTURES = {"images/sensor.png": (ROOT / "examples" / "images" / "sensor.png").read_bytes()}


def documents(path: pathlib.Path) -> list[str]:
    blocks = re.findall(r"```xml\n(.*?)```", path.read_text(), re.S)
    return [b for b in blocks if "<number>" in b and "..." not in b]


CASES = [(doc, text) for doc in ("docs/tolvaml.md", "README.md")
         for text in documents(ROOT / doc)]


def test_every_dialect_has_a_complete_example():
    texts = [text for doc, text in CASES if doc == "docs/tolvaml.md"]
    assert [any(f"<{name} " in t for t in texts) for name in ("rect", "step", "participant", "block")] == [
        True, True, True, True]


@pytest.mark.parametrize("doc, text", CASES, ids=[f"{d}-{i}" for i, (d, _) in enumerate(CASES)])
def test_documented_examples_are_clean(doc, text):
    assert tolva.lint(text) == []
    assert tolva.create(text, PICTURES).warnings == []
