"""Methods with several and nested decisions, loops back and ended paths, on every paper, in
both formats: drawn without lint findings, read back to the markup written, and written again
to the same package."""
from __future__ import annotations

import pathlib

import pytest

import tolva

FIXTURES = pathlib.Path(__file__).parent / "fixtures" / "methods"
METHODS = ["euclid", "login-retry-lockout", "three-decisions", "nested-decisions"]
PAPERS = [("letter", "portrait"), ("letter", "landscape"), ("a4", "portrait"),
          ("a4", "landscape")]


def source(name: str, size: str, orientation: str) -> str:
    text = (FIXTURES / f"{name}.tolvaml").read_text(encoding="utf-8")
    return text.replace('size="letter" orientation="portrait"',
                        f'size="{size}" orientation="{orientation}"')


@pytest.mark.parametrize("name", METHODS)
@pytest.mark.parametrize("size,orientation", PAPERS)
@pytest.mark.parametrize("fmt", ["pptx", "vsdx"])
def test_methods_draw_clean_and_read_back_exactly(name, size, orientation, fmt):
    markup = source(name, size, orientation)
    first = tolva.create(markup, format=fmt)
    # No lint finding: nothing in the margins, no overlap, no flow through a box or label.
    assert first.warnings == []
    back = tolva.inspect(first.package_bytes(), format=fmt)
    assert back.tolvaml == first.tolvaml
    assert back.tolvaml == tolva.create(back.tolvaml, format=fmt).tolvaml
    assert tolva.create(back.tolvaml, format=fmt).package_bytes() == first.package_bytes()


@pytest.mark.parametrize("name", METHODS)
def test_markup_comes_back_as_written(name):
    # Loops, ends, empty branches and nesting print as the fixtures are written.
    written = source(name, "letter", "portrait")
    assert tolva.create(written).tolvaml == written.split("\n", 1)[1]


def test_replace_swaps_a_plain_method_for_one_with_a_loop():
    plain = tolva.create(
        '<document version="2"><slide size="letter" orientation="portrait"><number>6</number>'
        '<step id="602">Receive the integers A and B</step></slide></document>')
    euclid = source("euclid", "letter", "portrait")
    replaced = tolva.replace(plain.package_bytes(), euclid, plain.snapshot)
    assert tolva.inspect(replaced.package_bytes()).tolvaml == tolva.create(euclid).tolvaml
