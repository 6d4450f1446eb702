"""Whatever inspect returns goes back through replace, and nothing foreign is lost.

Presentations are generated with python-pptx from fixed seeds: every kind of shape it
makes (autoshapes, some with hyperlinks, text boxes with split runs, freeforms, straight,
elbow and curved connectors glued to anything or to nothing, groups, tables, placeholders,
pictures sharing their bytes, speaker notes), some of them named as managed shapes. Each one's inspected markup is handed back
to replace unchanged; the result must keep every member, relationship and unmanaged shape.
The same markup goes through create as it stands, as a presentation and as a Visio drawing,
whatever lint finds in shapes placed by other authors.
A second round re-saves the result with python-pptx (which renumbers slide parts and
shares identical pictures with the managed ones) and replaces again.
"""
from __future__ import annotations

import hashlib
import io
import random
import re

import pytest
from lxml import etree
from PIL import Image
from pptx import Presentation
from pptx.enum.shapes import MSO_CONNECTOR, MSO_SHAPE
from pptx.util import Emu, Pt

import tolva
from package_checks import assert_kept, members

SEEDS = 320
BATCHES = 8
PAPERS = [(612, 792), (792, 612), (595.275590551, 841.88976378), (841.88976378, 595.275590551)]
NAMES = ["a", "b", "c", "box 1", "x:y", "a@b", "#h", "ppt-9", "s-step-box-1", "", "  ", "d"]
WORDS = ["Sensor", "Hub", "a&b", "<tag>", "Ünïcode", "42", "x", "long label text"]
LINE_NS = "http://schemas.openxmlformats.org/drawingml/2006/main"
BLOCKING = ("page_overflow", "margin_overflow", "degenerate_arrow", "straight_connector")


def png(rng: random.Random, size: tuple[int, int] = (4, 3)) -> bytes:
    out = io.BytesIO()
    Image.new("RGB", size, rng.choice(["red", "green", "blue"])).save(out, "PNG")
    return out.getvalue()


def fill_text(rng: random.Random, frame) -> None:
    frame.text = ""
    for p in range(rng.randint(1, 2)):
        para = frame.paragraphs[0] if p == 0 else frame.add_paragraph()
        word = rng.choice(WORDS)
        # A word split across runs, as editors leave it.
        cut = rng.randint(0, len(word))
        for piece in (word[:cut], word[cut:] + " " + rng.choice(WORDS)):
            if piece:
                run = para.add_run()
                run.text = piece
                if rng.random() < 0.3:
                    run.font.size = Pt(rng.choice([8, 12, 18]))
                    run.font.bold = rng.random() < 0.5


def name(rng: random.Random, shape, managed: bool) -> None:
    if managed:
        shape.name = "tolva:" + rng.choice(NAMES)


def arrows(rng: random.Random, shape) -> None:
    if rng.random() < 0.5:
        ln = shape.line._get_or_add_ln()
        for end in ("headEnd", "tailEnd"):
            if rng.random() < 0.5:
                etree.SubElement(ln, f"{{{LINE_NS}}}{end}", type="triangle")


def frame(rng: random.Random, width: float, height: float) -> tuple[int, int, int, int]:
    w = 0 if rng.random() < 0.1 else rng.uniform(5, 200)
    h = rng.choice([rng.uniform(5, 150), rng.uniform(5, 40)])
    return (Pt(rng.uniform(-30, width - 20)), Pt(rng.uniform(-30, height - 20)),
            Pt(w), Pt(h))


def generate(seed: int) -> bytes:
    rng = random.Random(seed)
    prs = Presentation()
    width, height = rng.choice(PAPERS)
    prs.slide_width, prs.slide_height = Emu(round(width * 12700)), Emu(round(height * 12700))
    # The third picture only managed ones show, so that a later foreign copy shares it.
    pictures = [png(rng) for _ in range(2)] + [png(rng, (5, 3))]
    for _ in range(rng.randint(1, 3)):
        sl = prs.slides.add_slide(prs.slide_layouts[rng.choice([0, 1, 5, 6, 6, 6])])
        for ph in sl.placeholders:
            if rng.random() < 0.6:
                ph.text = rng.choice(WORDS)
            name(rng, ph, rng.random() < 0.55)
        shapes, boxes = [], []
        for _ in range(rng.randint(2, 9)):
            kind = rng.choice(["auto", "auto", "auto", "text", "free", "cxn", "cxn", "cxn",
                               "group", "pic", "table"])
            managed = rng.random() < 0.55
            x, y, w, h = frame(rng, width, height)
            if kind == "auto":
                s = sl.shapes.add_shape(rng.choice([MSO_SHAPE.RECTANGLE, MSO_SHAPE.RECTANGLE,
                                                    MSO_SHAPE.OVAL, MSO_SHAPE.ROUNDED_RECTANGLE,
                                                    MSO_SHAPE.ISOSCELES_TRIANGLE]), x, y, w, h)
                if rng.random() < 0.7:
                    fill_text(rng, s.text_frame)
                if rng.random() < 0.2:
                    s.click_action.hyperlink.address = f"https://example.com/{seed}"
                shapes.append(s)
            elif kind == "table":
                s = sl.shapes.add_table(2, 2, x, y, w or Pt(40), h).table
                s.cell(0, 0).text = rng.choice(WORDS)
                continue
            elif kind == "text":
                s = sl.shapes.add_textbox(x, y, w, h)
                if rng.random() < 0.9:
                    fill_text(rng, s.text_frame)
                shapes.append(s)
            elif kind == "free":
                scale = rng.choice([1.0, 12700.0, 100.0])
                points = [(rng.uniform(0, 200), rng.uniform(0, 200))
                          for _ in range(rng.randint(1, 4))]
                builder = sl.shapes.build_freeform(points[0][0], points[0][1], scale=scale)
                builder.add_line_segments(points[1:] or [points[0]], close=rng.random() < 0.3)
                s = builder.convert_to_shape(x, y)
                arrows(rng, s)
            elif kind == "cxn":
                s = sl.shapes.add_connector(
                    rng.choice([MSO_CONNECTOR.STRAIGHT, MSO_CONNECTOR.ELBOW, MSO_CONNECTOR.CURVE]),
                    x, y, x + w, y + rng.choice([0, h]))
                # Most glued at both ends, half of those between shapes that can be the ends
                # of a connect; some at one end or at none.
                pool = boxes if len(boxes) > 1 and rng.random() < 0.5 else shapes
                ends = rng.sample(pool, 2) if len(pool) > 1 else pool[:1]
                if rng.random() < 0.2:
                    ends = ends[:rng.randint(0, 1)]
                for end, target in zip((s.begin_connect, s.end_connect), ends):
                    end(target, rng.randint(0, 3))
                arrows(rng, s)
            elif kind == "group":
                s = sl.shapes.add_group_shape()
                s.shapes.add_shape(MSO_SHAPE.RECTANGLE, x, y, Pt(30), Pt(20))
                s.shapes.add_textbox(x, y, Pt(30), Pt(20)).text_frame.text = "in group"
            else:
                blob = pictures[2] if managed and rng.random() < 0.5 else rng.choice(pictures[:2])
                s = sl.shapes.add_picture(io.BytesIO(blob), x, y, w or Pt(10), h)
            name(rng, s, managed)
            rest = s.name[len("tolva:"):].strip() if managed else ""
            if (kind == "auto" and rest and not rest.startswith("ppt-")
                    and s.auto_shape_type in (MSO_SHAPE.RECTANGLE, MSO_SHAPE.OVAL)):
                boxes.append(s)
        if rng.random() < 0.3:
            sl.notes_slide.notes_text_frame.text = "speaker notes"
    # At least one shape that inspection certainly manages.
    if prs.slides:
        box = prs.slides[0].shapes.add_shape(MSO_SHAPE.RECTANGLE, Pt(100), Pt(100), Pt(80),
                                             Pt(40))
        box.name = "tolva:anchor"
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def reshared(package: bytes, rng: random.Random) -> bytes:
    """python-pptx re-save: a foreign copy of every managed picture (python-pptx shares the
    medium and, on the same slide, the relationship), a foreign note, parts renumbered."""
    prs = Presentation(io.BytesIO(package))
    for sl in prs.slides:
        for shape in list(sl.shapes):
            if shape.shape_type == 13 and shape.name.startswith("tolva:"):
                copy = sl.shapes.add_picture(io.BytesIO(shape.image.blob), Pt(5), Pt(5),
                                             Pt(20), Pt(20))
                copy.name = "Copy"
        if rng.random() < 0.5:
            sl.shapes.add_textbox(Pt(80), Pt(80), Pt(50), Pt(20)).text_frame.text = "foreign"
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def media_assets(package: bytes) -> dict[str, bytes]:
    """The package's pictures under the paths inspect gives them."""
    out = {}
    for name, data in members(package).items():
        if name.startswith("ppt/media/") and data.startswith(b"\x89PNG"):
            out[f"tolva-embedded/{hashlib.sha256(data).hexdigest()[:12]}.png"] = data
    return out


def waived(warnings: list[str]) -> set[tuple[str, str]]:
    """(code, id) of the blocking findings a lint="warn" waiver turned into warnings."""
    out = set()
    for line in warnings:
        found = re.match(r"slide \d+: (\w+) '(.*?)': .* \| waived by lint=\"warn\"$", line)
        if found:
            assert found[1] in BLOCKING, line
            out.add((found[1], found[2]))
    return out


def replace_unchanged(package: bytes, vsdx: bool) -> tolva.Result:
    current = tolva.inspect(package)
    result = tolva.replace(package, current.tolvaml, current.snapshot)
    assert_kept(package, result.package_bytes())
    again = tolva.inspect(result.package_bytes())
    assert again.tolvaml == result.tolvaml
    # create takes the markup as it stands: what lint would refuse carries a waiver, and
    # exactly those elements do.
    created = tolva.create(current.tolvaml, media_assets(package))
    marked = set(re.findall(r'<\w+ id="([^"]*)"[^>]* lint="warn"', current.tolvaml))
    assert {i for _, i in waived(created.warnings)} == {
        i.replace("&amp;", "&").replace("&lt;", "<").replace("&quot;", '"') for i in marked}
    if vsdx:
        drawing = tolva.create(current.tolvaml, media_assets(package), format="vsdx")
        assert waived(drawing.warnings) == waived(created.warnings)
        read = tolva.inspect(drawing.package_bytes(), format="vsdx")
        tolva.replace(drawing.package_bytes(), read.tolvaml, read.snapshot, format="vsdx")
    return result


@pytest.mark.parametrize("batch", range(BATCHES))
def test_inspected_markup_always_goes_back_through_replace(batch):
    for seed in range(batch, SEEDS, BATCHES):
        package = generate(seed)
        try:
            first = replace_unchanged(package, vsdx=True)
            replace_unchanged(reshared(first.package_bytes(), random.Random(seed)), vsdx=False)
        except Exception as e:
            raise AssertionError(f"seed {seed}: {e}") from e
