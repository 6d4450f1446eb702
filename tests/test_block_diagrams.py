"""Block diagrams end to end: both formats, read back, drawn by LibreOffice as the preview
draws them, and links glued to their blocks in both formats."""
import io
import pathlib
import re
import zipfile

import pytest

import tolva
import office_client

ROOT = pathlib.Path(__file__).resolve().parent.parent
FIGURES = {
    "example": ROOT / "examples" / "system-blocks.tolvaml",
    "apparatus": ROOT / "tests" / "fixtures" / "imaging-apparatus-blocks.tolvaml",
    "pipeline": ROOT / "tests" / "fixtures" / "pipeline-blocks.tolvaml",
}
FORMATS = ["pptx", "vsdx"]

TOO_LARGE = """<document version="2">
  <slide size="letter" orientation="portrait" flow="right">
    <number>9</number>
    <block id="900">Input</block>
    <block id="910">Decoder</block>
    <block id="920">Scheduler</block>
    <block id="930">Arbiter</block>
    <block id="940">Output buffer</block>
    <block id="950">Checksum unit</block>
    <block id="960">Line driver</block>
    <link from="900" to="910" arrow="end"/>
  </slide>
</document>
"""


def text_of(name: str) -> str:
    return FIGURES[name].read_text(encoding="utf-8")


@pytest.fixture(scope="module")
def created():
    return {(n, f): tolva.create(text_of(n), format=f) for n in FIGURES for f in FORMATS}


@pytest.mark.parametrize("fmt", FORMATS)
@pytest.mark.parametrize("name", FIGURES)
def test_read_back_gives_the_markup_and_the_same_package(name, fmt, created):
    made = created[name, fmt]
    back = tolva.inspect(made.package_bytes(), format=fmt)
    assert back.tolvaml == text_of(name)
    assert back.warnings == []
    again = tolva.create(back.tolvaml, format=fmt)
    assert again.package_bytes() == made.package_bytes()


@pytest.mark.parametrize("fmt", FORMATS)
def test_figure_that_does_not_fit_names_what_to_change(fmt):
    with pytest.raises(ValueError) as caught:
        tolva.create(TOO_LARGE, format=fmt)
    assert str(caught.value) == (
        "2:3: figure_too_large: slide 1: block layout: block diagram needs 631 x 59 pt but the "
        "content area holds 468 x 601 pt; use fewer blocks, flow=\"down\", orientation=\"landscape\", split the "
        "figure across two slides")


@pytest.mark.parametrize("fmt", FORMATS)
@pytest.mark.parametrize("name", FIGURES)
def test_libreoffice_draws_what_the_preview_shows(name, fmt, created):
    drawn_in_preview, preview_in_drawn = office_client.office_overlap(created[name, fmt], fmt)
    assert drawn_in_preview >= 0.95 and preview_in_drawn >= 0.95, (
        drawn_in_preview, preview_in_drawn)


def test_powerpoint_links_are_glued_to_both_blocks(created):
    """PowerPoint's own glue: every link's start and end name the shapes of its two blocks."""
    package = zipfile.ZipFile(io.BytesIO(created["example", "pptx"].package_bytes()))
    slide = package.read("ppt/slides/slide1.xml").decode()
    ids = dict(re.findall(r'<p:cNvPr id="(\d+)" name="tolva:([^"]+)"', slide))
    glue = [(name, ids[start], ids[end]) for name, start, end in re.findall(
        r'name="tolva:(_layout-link-\d)"/><p:cNvCxnSpPr><a:stCxn id="(\d+)" idx="\d+"/>'
        r'<a:endCxn id="(\d+)"', slide)]
    assert glue == [("_layout-link-1", "112", "114"), ("_layout-link-2", "116", "130"),
                    ("_layout-link-3", "130", "120"), ("_layout-link-4", "120", "122")]


def test_visio_links_are_glued_to_both_blocks(created):
    """Visio's own glue: every link's begin and end name the shapes of its two blocks."""
    package = zipfile.ZipFile(io.BytesIO(created["example", "vsdx"].package_bytes()))
    page = package.read("visio/pages/page1.xml").decode()
    ids = dict(re.findall(r'<Shape ID="(\d+)" NameU="tolva:([^"]+)"', page))
    glue = sorted((ids[f], cell, ids[t]) for f, cell, t in
                  re.findall(r'<Connect FromSheet="(\d+)" FromCell="(\w+)"[^>]*ToSheet="(\d+)"',
                             page))
    assert glue == [("_layout-link-1", "BeginX", "112"), ("_layout-link-1", "EndX", "114"),
                    ("_layout-link-2", "BeginX", "116"), ("_layout-link-2", "EndX", "130"),
                    ("_layout-link-3", "BeginX", "130"), ("_layout-link-3", "EndX", "120"),
                    ("_layout-link-4", "BeginX", "120"), ("_layout-link-4", "EndX", "122")]


def without_record(package: bytes) -> bytes:
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(package)) as src, zipfile.ZipFile(out, "w") as dst:
        for info in src.infolist():
            if info.filename != "customXml/tolva-intent.xml":
                dst.writestr(info, src.read(info.filename))
    return out.getvalue()


# Cylinders and clouds are drawn as boxes and ellipses for now, so only figures without them
# read back as the markup from their geometry alone.
RECOGNISED = {
    "plain": FIGURES["example"].read_text(encoding="utf-8")
    .replace(' shape="cloud"', ' shape="ellipse"').replace(' shape="cylinder"', ""),
    "pipeline": FIGURES["pipeline"].read_text(encoding="utf-8").replace(' shape="cylinder"', ""),
}


@pytest.mark.parametrize("fmt", FORMATS)
@pytest.mark.parametrize("name", RECOGNISED)
def test_recognised_without_the_record(name, fmt):
    made = tolva.create(RECOGNISED[name], format=fmt)
    back = tolva.inspect(without_record(made.package_bytes()), format=fmt)
    assert back.tolvaml == RECOGNISED[name]
