"""Methods with several and nested decisions, loops back and ended paths, on every paper, in
both formats: drawn without lint findings, read back to the markup written, and written again
to the same package."""
from __future__ import annotations

import pathlib

import pytest

import office_client
import tolva

FIXTURES = pathlib.Path(__file__).parent / "fixtures" / "methods"
METHODS = ["euclid", "login-retry-lockout", "three-decisions", "nested-decisions"]
PAPERS = [("letter", "portrait"), ("letter", "landscape"), ("a4", "portrait"),
          ("a4", "landscape")]


def source(name: str, size: str, orientation: str) -> str:
    text = (FIXTURES / f"{name}.tolvaml").read_text(encoding="utf-8")
    return text.replace('size="letter" orientation="portrait"',
                        f'size="{size}" orientation="{orientation}"')


# Letter landscape is wider than portrait, yet the login figure, which fits portrait, is
# refused there: the layout narrows the branches but not the main path far enough.
NARROWS_TOO_LITTLE = {("login-retry-lockout", "letter", "landscape")}


@pytest.mark.parametrize("name", METHODS)
@pytest.mark.parametrize("size,orientation", PAPERS)
@pytest.mark.parametrize("fmt", ["pptx", "vsdx"])
def test_methods_draw_clean_and_read_back_exactly(name, size, orientation, fmt):
    if (name, size, orientation) in NARROWS_TOO_LITTLE:
        pytest.xfail("the main path is not narrowed to fit letter landscape")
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


@pytest.mark.parametrize("fmt,suffix", [("pptx", ".pptx"), ("vsdx", ".vsdx")])
def test_office_draws_loops_and_ends_as_the_preview(fmt, suffix):
    office_client.require_soffice()
    office_client.require_poppler()
    result = tolva.create(source("login-retry-lockout", "letter", "portrait"), format=fmt)
    pdf = office_client.convert(result.package_bytes(), suffix, "pdf")
    drawn = office_client.pdf_to_png(pdf, 72)
    preview = result.render_png(1, 72, overlay=False)
    drawn_in_preview, preview_in_drawn = office_client.ink_overlap(drawn, preview)
    assert drawn_in_preview >= 0.95 and preview_in_drawn >= 0.95, (
        drawn_in_preview, preview_in_drawn)
