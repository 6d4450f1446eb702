"""Visio drawings as their readers see them.

LibreOffice Draw draws every example and fixture as tolva's preview does and sets every line
of text the layout placed on one line; the vsdx package from PyPI opens every drawing, sees
every shape and finds every connect glued at both ends; drawings written before connectors
were glued still read back as they did.
"""
from __future__ import annotations

import io
import pathlib
import re
import tempfile
import xml.etree.ElementTree as ET
import zipfile

import pytest
import vsdx
from PIL import Image

import golden
import office_client
import tolva

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOCUMENTS = sorted((ROOT / "examples").glob("*.tolvaml")) + sorted(
    (ROOT / "tests" / "fixtures").glob("*.tolvaml")
)
UNGLUED = ROOT / "tests" / "fixtures" / "vsdx-unglued"
VISIO = "{http://schemas.microsoft.com/office/visio/2012/main}"
SOFT_BREAK = "\u2028"


def document_id(path: pathlib.Path) -> str:
    return path.relative_to(ROOT).with_suffix("").as_posix()


@pytest.fixture(scope="module", params=DOCUMENTS, ids=document_id)
def drawing(request) -> tolva.Result:
    text = request.param.read_text(encoding="utf-8")
    return tolva.create(text, golden.assets_of(request.param, text), format="vsdx")


def pages(package: bytes) -> list[ET.Element]:
    with zipfile.ZipFile(io.BytesIO(package)) as z:
        names = sorted(
            (n for n in z.namelist() if re.fullmatch(r"visio/pages/page\d+\.xml", n)),
            key=lambda n: int(re.search(r"\d+", n).group()),
        )
        return [ET.fromstring(z.read(n)) for n in names]


def user_cells(shape: ET.Element) -> dict[str, str]:
    cells = {}
    for section in shape.findall(f"{VISIO}Section[@N='User']"):
        for row in section.findall(f"{VISIO}Row"):
            value = row.find(f"{VISIO}Cell[@N='Value']")
            if value is not None:
                cells[row.get("N")] = value.get("V")
    return cells


def shape_text(shape: ET.Element) -> str | None:
    text = shape.find(f"{VISIO}Text")
    return None if text is None else "".join(text.itertext())


# ---------------------------------------------------------------------------------------
# Drawings written before connectors were glued


@pytest.mark.parametrize(
    "stem", sorted(p.name[: -len(".source.tolvaml")] for p in UNGLUED.glob("*.source.tolvaml"))
)
def test_drawings_written_before_glue_read_back_as_they_did(stem):
    """The stored drawings were written from their sources before text faces, soft breaks
    and glue: they read back as the markup and snapshot stored beside them, and a fresh
    drawing of the same source as the same markup."""
    markup = (UNGLUED / f"{stem}.tolvaml").read_text(encoding="utf-8")
    snapshot = (UNGLUED / f"{stem}.snapshot").read_text(encoding="utf-8").strip()

    old = tolva.inspect((UNGLUED / f"{stem}.vsdx").read_bytes(), format="vsdx")
    assert (old.tolvaml, old.snapshot) == (markup, snapshot)

    source = UNGLUED / f"{stem}.source.tolvaml"
    text = source.read_text(encoding="utf-8")
    fresh = tolva.create(text, golden.assets_of(source, text), format="vsdx")
    assert fresh.tolvaml == markup


def without_glue_and_faces(package: bytes) -> bytes:
    """The drawing as the writer made it before: no glue records or glue points, no text
    block cells, no soft breaks, the default font."""
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(package)) as source, zipfile.ZipFile(out, "w") as target:
        for name in source.namelist():
            data = source.read(name)
            if re.fullmatch(r"visio/pages/page\d+\.xml", name):
                text = data.decode("utf-8")
                text = re.sub(r"<Connects>.*?</Connects>", "", text)
                text = re.sub(r'<Section N="Connection">.*?</Section>', "", text)
                text = re.sub(r'<Cell N="Txt\w+"[^>]*/>', "", text)
                text = text.replace('<Cell N="Font" V="Arial Narrow"/>', '<Cell N="Font" V="0"/>')
                data = text.replace(SOFT_BREAK, " ").encode("utf-8")
            target.writestr(name, data)
    return out.getvalue()


def test_what_reads_back_is_what_the_drawing_read_back_as_before(drawing):
    """Faces, soft breaks and glue change nothing that inspect returns: the drawing reads
    back as the same markup and snapshot with all of them taken out."""
    glued = tolva.inspect(drawing.package_bytes(), format="vsdx")
    plain = tolva.inspect(without_glue_and_faces(drawing.package_bytes()), format="vsdx")
    assert (glued.tolvaml, glued.snapshot) == (drawing.tolvaml, drawing.snapshot)
    assert (plain.tolvaml, plain.snapshot) == (drawing.tolvaml, drawing.snapshot)


REGLUED = """<document version="2"><slide size="letter" orientation="portrait">
<rect id="a" x="72" y="72" width="144" height="72"><text>Source</text></rect>
<rect id="b" x="360" y="72" width="144" height="72"><text>Sink</text></rect>
<rect id="c" x="360" y="300" width="144" height="72"><text>Store</text></rect>
<connector id="flow" from="a" to="b" end-arrow="triangle"/>
</slide></document>"""


def test_glue_moved_in_visio_is_what_inspect_reads():
    """A connector's end glued to another box, at its top middle (glue point 3), comes back
    as a connect to that box's top side."""
    made = tolva.create(REGLUED, format="vsdx")
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(made.package_bytes())) as source, zipfile.ZipFile(
        out, "w"
    ) as target:
        for name in source.namelist():
            data = source.read(name)
            if name == "visio/pages/page1.xml":
                glued = b'ToSheet="2" ToCell="Connections.X1" ToPart="100"'
                assert glued in data
                data = data.replace(glued, b'ToSheet="3" ToCell="Connections.X3" ToPart="102"')
            target.writestr(name, data)
    read = tolva.inspect(out.getvalue(), format="vsdx")
    assert '<connector id="flow" from="#a" to="#c:top" end-arrow="triangle"/>' in read.tolvaml
    assert read.warnings == []


# ---------------------------------------------------------------------------------------
# The vsdx package from PyPI


def test_vsdx_package_sees_every_shape_and_every_glued_connect(drawing):
    written = pages(drawing.package_bytes())
    with tempfile.TemporaryDirectory(prefix="tolva-vsdx-") as tmp:
        path = pathlib.Path(tmp) / "drawing.vsdx"
        path.write_bytes(drawing.package_bytes())
        with vsdx.VisioFile(str(path)) as visio:
            assert len(visio.pages) == len(written) == drawing.slide_count
            for page, xml in zip(visio.pages, written):
                shapes = xml.find(f"{VISIO}Shapes").findall(f"{VISIO}Shape")
                seen = {s.ID: s.shape_name for s in page.child_shapes}
                assert seen == {s.get("ID"): s.get("NameU") for s in shapes}

                ids = {s.get("NameU")[len("tolva:"):]: s.get("ID") for s in shapes}
                glued: dict[str, dict[str, str]] = {}
                for c in page.connects:
                    glued.setdefault(c.connector_shape_id, {})[c.from_rel] = c.shape_id
                connects = [s for s in shapes if user_cells(s).get("tolvaKind") == "connect"]
                for s in connects:
                    cells = user_cells(s)
                    begin = ids[cells["tolvaFrom"].split("@")[0]]
                    end = ids[cells["tolvaTo"].split("@")[0]]
                    assert glued.get(s.get("ID")) == {"BeginX": begin, "EndX": end}, s.get("NameU")
                assert set(glued) == {s.get("ID") for s in connects}


# ---------------------------------------------------------------------------------------
# LibreOffice Draw


def without_picture_style(png: bytes) -> bytes:
    """Draw's Visio import gives every picture its default graphic style, a blue hairline
    frame and a blue fill behind transparent pixels, whatever the drawing says (it says no
    line). tolva draws in black only, so blue ink is that style and is left out."""
    image = Image.open(io.BytesIO(png)).convert("RGB")
    pixels = image.load()
    for y in range(image.height):
        for x in range(image.width):
            r, g, b = pixels[x, y]
            if b > r + 40:
                pixels[x, y] = (255, 255, 255)
    out = io.BytesIO()
    image.save(out, "PNG")
    return out.getvalue()


@pytest.fixture(scope="module")
def in_draw(drawing) -> bytes:
    return office_client.convert(drawing.package_bytes(), ".vsdx", "pdf")


def test_draw_renders_every_page_as_the_preview(drawing, in_draw):
    for page in range(1, drawing.slide_count + 1):
        drawn = without_picture_style(office_client.pdf_to_png(in_draw, 72, page))
        preview = drawing.render_png(page, 72, overlay=False)
        assert Image.open(io.BytesIO(drawn)).size == Image.open(io.BytesIO(preview)).size
        drawn_in_preview, preview_in_drawn = office_client.ink_overlap(drawn, preview)
        assert drawn_in_preview >= 0.95 and preview_in_drawn >= 0.95, (
            page, drawn_in_preview, preview_in_drawn)


def pdf_lines(pdf: bytes, page: int) -> list[list[str]]:
    """The words of every text line poppler finds on a page."""
    with tempfile.TemporaryDirectory(prefix="tolva-lines-") as tmp:
        src = pathlib.Path(tmp) / "in.pdf"
        src.write_bytes(pdf)
        out = pathlib.Path(tmp) / "out.html"
        done = office_client._run(
            ["pdftotext", "-bbox-layout", "-f", str(page), "-l", str(page), str(src), str(out)],
            60)
        assert done.returncode == 0, done.stderr
        tree = ET.parse(out)
    ns = "{http://www.w3.org/1999/xhtml}"
    return [[w.text for w in line.iter(f"{ns}word")] for line in tree.iter(f"{ns}line")]


def contains_run(line: list[str], words: list[str]) -> bool:
    return any(line[i : i + len(words)] == words for i in range(len(line) - len(words) + 1))


def test_draw_sets_every_line_on_one_line(drawing, in_draw):
    """Every line the drawing sets (a free text, or a label line between soft breaks) comes
    out of Draw as one line: nothing wraps."""
    for page, xml in enumerate(pages(drawing.package_bytes()), start=1):
        found = pdf_lines(in_draw, page)
        for shape in xml.find(f"{VISIO}Shapes").findall(f"{VISIO}Shape"):
            text = shape_text(shape)
            if not text:
                continue
            for line in re.split(f"[{SOFT_BREAK}\n]", text):
                words = line.split()
                if words:
                    assert any(contains_run(f, words) for f in found), (shape.get("NameU"), line)


UNO_MOVE_BOXES = '''
connectors = []
page = doc.DrawPages.getByIndex(0)
for i in range(page.Count):
    s = page.getByIndex(i)
    if s.ShapeType == "com.sun.star.drawing.ConnectorShape" and s.StartShape is not None:
        before = (s.EndPosition.X, s.EndPosition.Y)
        box = s.EndShape
        p = box.Position
        p.X += 1000
        box.Position = p
        connectors.append([before, (s.EndPosition.X, s.EndPosition.Y)])
result["shapes"] = page.Count
result["connectors"] = connectors
'''


def test_draw_keeps_glue_where_it_imports_connectors():
    """Draw 7.4 imports Visio connectors as plain lines, with no glue to keep; should it make
    connector shapes of them, moving the box at one end moves that end along."""
    path = ROOT / "examples" / "sensor-assembly.tolvaml"
    text = path.read_text(encoding="utf-8")
    made = tolva.create(text, golden.assets_of(path, text), format="vsdx")
    _, result = office_client.uno_run(made.package_bytes(), ".vsdx", UNO_MOVE_BOXES, save=False)
    assert result["shapes"] > 0
    for before, after in result["connectors"]:
        assert after[0] - before[0] == pytest.approx(1000, abs=2)
