"""Drawings in a real office suite.

LibreOffice draws every example and fixture as tolva's preview does; what LibreOffice or
python-pptx saves again, untouched or after small edits, reads back intact, keeps its
snapshot when nothing was edited, and can be replaced; an independent validator finds
nothing to repair in what tolva writes.
"""
from __future__ import annotations

import io
import os
import pathlib
import re
import tempfile

import pptx
import pytest

import tolva
from office_client import (convert, ink_overlap, pdf_to_png, pdf_words, require_soffice,
                           uno_edit)

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOCUMENTS = {p.stem: p for p in [*sorted((ROOT / "examples").glob("*.tolvaml")),
                                 *sorted((ROOT / "tests" / "fixtures").glob("*.tolvaml"))]}
ASSETS = {
    "images/sensor.png": (ROOT / "examples" / "images" / "sensor.png").read_bytes(),
    "images/mark.svg": (ROOT / "tests" / "fixtures" / "images" / "mark.svg").read_bytes(),
}
NAMES = sorted(DOCUMENTS)
DPI = 96


class Cache(dict):
    """Each conversion once per module: soffice runs are the slow part of these tests."""

    def __init__(self, make):
        super().__init__()
        self.make = make

    def __missing__(self, name):
        self[name] = value = self.make(name)
        return value


@pytest.fixture(scope="module")
def created():
    return Cache(lambda name: tolva.create(DOCUMENTS[name].read_text(), ASSETS))


@pytest.fixture(scope="module")
def resaved(created):
    """The package as LibreOffice Impress saves it again, opened and stored unedited."""
    require_soffice()
    return Cache(lambda name: convert(created[name].package_bytes(), ".pptx", "pptx"))


@pytest.fixture(scope="module")
def pdf(created):
    require_soffice()
    return Cache(lambda name: convert(created[name].package_bytes(), ".pptx", "pdf"))


def pptx_resave(data: bytes) -> bytes:
    out = io.BytesIO()
    pptx.Presentation(io.BytesIO(data)).save(out)
    return out.getvalue()


def same_reading(a: tolva.Result, b: tolva.Result) -> None:
    assert b.tolvaml == a.tolvaml
    assert b.snapshot == a.snapshot
    assert b.warnings == a.warnings
    assert b.slide_count == a.slide_count


SVG_PICTURE = re.compile(r'<image id="([^"]+)"[^>]*path="(tolva-embedded/[0-9a-f]+\.svg)"')


def has_svg(markup: str) -> bool:
    return SVG_PICTURE.search(markup) is not None


def svg_paths_restored(before: str, after: str) -> str:
    """`after` with the original paths of the SVG pictures of `before` put back.

    LibreOffice 7.4 keeps only the PNG rendering of an SVG picture when it saves, so such
    a picture comes back under its PNG's name; nothing else about it changes."""
    for id_, path in SVG_PICTURE.findall(before):
        after, n = re.subn(rf'(<image id="{id_}"[^>]*path=")tolva-embedded/[0-9a-f]+\.png"',
                           rf'\g<1>{path}"', after)
        assert n == 1, (id_, after)
    return after


# ---------------------------------------------------------------------------------------
# Rendering


@pytest.mark.parametrize("name", NAMES)
def test_libreoffice_draws_what_the_preview_shows(name, created, pdf):
    drawn = pdf_to_png(pdf[name], DPI)
    preview = created[name].render_png(1, dpi=DPI, overlay=False)
    preview_in_drawn, drawn_in_preview = ink_overlap(preview, drawn)
    assert preview_in_drawn >= 0.95, name
    assert drawn_in_preview >= 0.95, name


TEXT = re.compile(r'<text id="[^"]+" x="([^"]+)" y="([^"]+)"( align="center")?[^>]*>([^<]+)</text>')


@pytest.mark.parametrize("name", [n for n in NAMES if "<text id=" in DOCUMENTS[n].read_text()])
def test_libreoffice_leaves_free_texts_where_they_were_placed(name, created, pdf):
    # Office applications that re-fit a text frame around its centre move left-aligned
    # texts; tolva's frames are written so that they are left as they are.
    words = pdf_words(pdf[name])
    texts = TEXT.findall(created[name].tolvaml)
    assert texts
    for x, y, centred, text in texts:
        # Each line of a text of several lines one 12 pt line height below the last.
        for k, line in enumerate(text.split("\n")):
            baseline = float(y) + k * 13.77
            first, last = line.split()[0], line.split()[-1]
            # The baseline lies a descent above the bottom of the word's box.
            starts = [w for w in words if w[0] == first and abs(w[4] - baseline) < 6]
            ends = [w for w in words if w[0] == last and abs(w[4] - baseline) < 6]
            assert starts and ends, (name, line, words)
            left, right = starts[0][1], ends[0][3]
            where = (left + right) / 2 if centred else left
            assert abs(where - float(x)) < 1.0, (name, line, where, x)


@pytest.mark.parametrize("fmt", ["pptx", "vsdx"])
def test_libreoffice_sets_each_line_of_a_label_on_a_line_of_its_own(fmt):
    """Impress and Draw break labels and free texts where their text breaks, a blank line
    included, and set every line where the preview sets it (left to their single spacing,
    they would set the lines 14.4 and 16.4 pt apart instead of 13.77)."""
    require_soffice()
    created = tolva.create(DOCUMENTS["canvas-line-breaks"].read_text(), format=fmt)
    drawn = {w[0]: w for w in pdf_words(convert(created.package_bytes(), "." + fmt, "pdf"))}
    shown = {w[0]: w for w in pdf_words(created.render_pdf())}
    lines = [("Control", "with"), ("Memory", "Flash"), ("Data", "bus"), ("First", "second")]
    for upper, lower in lines:
        for word in (upper, lower):
            assert word in drawn, (fmt, word, sorted(drawn))
            # Left edge and top of the word's box.
            assert abs(drawn[word][1] - shown[word][1]) < 0.5, (fmt, word, drawn[word])
            assert abs(drawn[word][2] - shown[word][2]) < 0.5, (fmt, word, drawn[word])
    gaps = [round(drawn[lower][2] - drawn[upper][2], 1) for upper, lower in lines]
    assert gaps == [13.8, 27.5, 13.8, 13.8], (fmt, gaps)


# ---------------------------------------------------------------------------------------
# Saved again without an edit


@pytest.mark.parametrize("name", NAMES)
def test_libreoffice_resave_reads_back_unchanged(name, created, resaved):
    before = tolva.inspect(created[name].package_bytes())
    after = tolva.inspect(resaved[name])
    assert svg_paths_restored(before.tolvaml, after.tolvaml) == before.tolvaml
    assert after.warnings == before.warnings
    assert after.slide_count == before.slide_count
    if not has_svg(before.tolvaml):
        assert after.tolvaml == created[name].tolvaml
        assert after.snapshot == created[name].snapshot


@pytest.mark.parametrize("name", ["alarm-method", "canvas-a4-landscape"])
def test_libreoffice_saving_again_and_again_reads_back_unchanged(name, created, resaved):
    # LibreOffice 7.4 takes a hundredth of a millimetre off every size on each save.
    again = resaved[name]
    for _ in range(2):
        again = convert(again, ".pptx", "pptx")
    after = tolva.inspect(again)
    assert after.tolvaml == created[name].tolvaml
    assert after.snapshot == created[name].snapshot


@pytest.mark.parametrize("name", NAMES)
def test_python_pptx_resave_reads_back_unchanged(name, created):
    before = tolva.inspect(created[name].package_bytes())
    same_reading(before, tolva.inspect(pptx_resave(created[name].package_bytes())))


@pytest.mark.parametrize("name", NAMES)
def test_replace_works_on_resaved_packages(name, created, resaved):
    results = []
    for saved in (resaved[name], pptx_resave(created[name].package_bytes())):
        current = tolva.inspect(saved)
        # The earlier snapshot still holds (unless LibreOffice dropped an SVG original), and
        # the markup inspect gives is accepted.
        snapshot = created[name].snapshot
        if has_svg(created[name].tolvaml) and current.tolvaml != created[name].tolvaml:
            snapshot = current.snapshot
        replaced = tolva.replace(saved, current.tolvaml, snapshot, ASSETS)
        assert replaced.tolvaml == current.tolvaml
        assert tolva.inspect(replaced.package_bytes()).snapshot == replaced.snapshot
        pptx.Presentation(io.BytesIO(replaced.package_bytes()))
        results.append(replaced)
    # What replace wrote into LibreOffice's own package opens in LibreOffice again.
    again = convert(results[0].package_bytes(), ".pptx", "pptx")
    assert tolva.inspect(again).tolvaml == results[0].tolvaml
    # Replacing completes what PowerPoint would repair in LibreOffice's package.
    assert audit_findings(results[0].package_bytes()) == []


# ---------------------------------------------------------------------------------------
# Edits made in LibreOffice through its scripting interface

def find_shape(name: str) -> str:
    return f"""
page = doc.DrawPages.getByIndex(0)
shape = [page.getByIndex(i) for i in range(page.Count) if page.getByIndex(i).Name == {name!r}][0]
"""


def move_right(name: str, hundredths_mm: int) -> str:
    return find_shape(name) + f"""
p = shape.Position
p.X += {hundredths_mm}
shape.Position = p
"""


def set_text(name: str, text: str) -> str:
    return find_shape(name) + f"shape.setString({text!r})\n"


ADD_RECTANGLE = """
page = doc.DrawPages.getByIndex(0)
rect = doc.createInstance("com.sun.star.drawing.RectangleShape")
page.add(rect)
size = rect.Size; size.Width = 2000; size.Height = 1000; rect.Size = size
p = rect.Position; p.X = 1000; p.Y = 1000; rect.Position = p
"""

MM = 72 / 25.4


def x_of(markup: str, element: str, id_: str) -> float:
    return float(re.search(rf'<{element} id="{id_}" x="([^"]+)"', markup).group(1))


def with_x(markup: str, element: str, id_: str, x: float) -> str:
    return re.sub(rf'(<{element} id="{id_}" x=")[^"]+"', rf'\g<1>{x:g}"', markup)


@pytest.fixture(scope="module")
def edited(created):
    require_soffice()

    def edit(key):
        name, script = key
        return uno_edit(created[name].package_bytes(), ".pptx", script)

    return Cache(edit)


def test_moved_box_comes_back_alone(created, edited):
    name = "canvas-letter-portrait"
    result = tolva.inspect(edited[name, move_right("tolva:source", 1000)])
    before = created[name].tolvaml
    after = svg_paths_restored(before, result.tolvaml)
    assert x_of(after, "rect", "source") == pytest.approx(72 + 10 * MM, abs=0.05)
    assert with_x(after, "rect", "source", 72) == before
    assert result.snapshot != created[name].snapshot
    with pytest.raises(tolva.StaleSnapshotError):
        tolva.replace(edited[name, move_right("tolva:source", 1000)], before,
                      created[name].snapshot, ASSETS)


def test_edited_text_comes_back_alone(created, edited):
    name = "canvas-letter-portrait"
    result = tolva.inspect(edited[name, set_text("tolva:note", "Edited note")])
    before = created[name].tolvaml
    assert svg_paths_restored(before, result.tolvaml) == before.replace(">Left-aligned note<",
                                                                         ">Edited note<")
    assert result.snapshot != created[name].snapshot


def test_added_shape_is_left_out_of_a_canvas_slide(created, edited):
    name = "canvas-letter-portrait"
    result = tolva.inspect(edited[name, ADD_RECTANGLE])
    before = created[name].tolvaml
    assert svg_paths_restored(before, result.tolvaml) == before
    unmanaged = [w for w in result.warnings if "omitted unmanaged shape 'ppt-" in w]
    assert len(unmanaged) == 1 and unmanaged[0].startswith("slide 1: ")


@pytest.mark.parametrize("name, step, warning", [
    # A simple method is still recognised from its geometry, with a nudge.
    ("method-a4-portrait", "check", "slide 1: layout_nudged 'check': geometry off canonical "
     "layout; next semantic write re-runs canonical layout"),
    # A branching one is not; the intent record gives its markup back.
    ("alarm-method", "304", "slide 1: layout_edited '304': moved in the office application; "
     "the next create or replace lays it out again"),
])
def test_moved_step_keeps_the_method_and_says_so(name, step, warning, created, edited):
    result = tolva.inspect(edited[name, move_right(f"tolva:{step}", 1000)])
    assert result.tolvaml == created[name].tolvaml
    assert result.warnings == [warning]
    assert result.snapshot != created[name].snapshot


def test_edited_step_text_is_taken_into_the_method(created, edited):
    name = "alarm-method"
    result = tolva.inspect(edited[name, set_text("tolva:310", "Log the value")])
    assert result.tolvaml == created[name].tolvaml.replace(">Log the reading<",
                                                            ">Log the value<")


def test_added_shape_turns_a_communication_slide_into_canvas_markup(created, edited):
    name = "token-exchange"
    result = tolva.inspect(edited[name, ADD_RECTANGLE])
    assert "<participant" not in result.tolvaml
    assert '<rect id="402"' in result.tolvaml
    assert any("omitted unmanaged shape 'ppt-" in w for w in result.warnings)
    assert result.snapshot != created[name].snapshot
    # Markup read from a re-saved communication slide is accepted back as it stands.
    replaced = tolva.replace(edited[name, ADD_RECTANGLE], result.tolvaml, result.snapshot,
                             ASSETS)
    assert replaced.tolvaml == result.tolvaml


# ---------------------------------------------------------------------------------------
# An independent validator


def audit_findings(data: bytes) -> list:
    if os.environ.get("CI") == "true":
        import openxml_audit
    else:
        openxml_audit = pytest.importorskip("openxml_audit")
    with tempfile.TemporaryDirectory(prefix="tolva-audit-") as tmp:
        path = pathlib.Path(tmp) / "package.pptx"
        path.write_bytes(data)
        return [(e.part_uri, e.description) for e in openxml_audit.validate_pptx(path).errors]


@pytest.mark.parametrize("name", NAMES)
def test_validator_finds_nothing_in_written_or_replaced_packages(name, created):
    written = created[name].package_bytes()
    assert audit_findings(written) == []
    markup = created[name].tolvaml
    # In place (one slide on the same paper) and as a fresh package (two slides).
    two = markup.replace("</document>", "") + markup[markup.index("<slide"):]
    for text in (markup, two):
        replaced = tolva.replace(written, text, created[name].snapshot, ASSETS)
        assert audit_findings(replaced.package_bytes()) == [], text[:60]
