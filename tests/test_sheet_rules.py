"""The drawing rules every sheet keeps, measured on what is drawn: tolva's own PDF through
poppler, the package files as written, and LibreOffice's rendering of the packages."""
import io
import pathlib
import re
import zipfile

import pytest
from PIL import Image
from pptx import Presentation

import tolva
from office_client import convert, pdf_info, pdf_to_png, pdf_words

ROOT = pathlib.Path(__file__).resolve().parent.parent
PT_PER_CM = 72 / 2.54
# The offices' margins, in points: nothing may be drawn in them.
TOP, LEFT, RIGHT, BOTTOM = 2.5 * PT_PER_CM, 2.5 * PT_PER_CM, 1.5 * PT_PER_CM, 1.0 * PT_PER_CM
PAPERS = [("letter", "portrait"), ("letter", "landscape"), ("a4", "portrait"), ("a4", "landscape")]


def method_sheet(size: str, orientation: str, head: str = '<document version="2">') -> str:
    return (f'{head}<slide size="{size}" orientation="{orientation}"><number>2</number>'
            "<sheet-number>1/1</sheet-number>"
            '<step id="202">Receive a reading</step>'
            '<decision id="204"><prompt>Reading valid?</prompt>'
            '<branch label="Yes" role="continue"><step id="206">Store the reading</step></branch>'
            '<branch label="No" role="alternate"><step id="208">Discard it</step></branch>'
            "</decision></slide></document>")


def communication_sheet(size: str, orientation: str) -> str:
    return (f'<document version="2"><slide size="{size}" orientation="{orientation}">'
            "<number>3</number><sheet-number>1/1</sheet-number>"
            '<participant id="10">Sensor</participant><participant id="20">Hub</participant>'
            '<message id="30" from="10" to="20">Report</message>'
            '<message id="32" from="20" to="10">Acknowledge</message></slide></document>')


def ink_box(png: bytes) -> tuple[int, int, int, int]:
    """Bounding box of everything darker than paper, in pixels (left, top, right, bottom)."""
    image = Image.open(io.BytesIO(png)).convert("L").point(lambda v: 255 if v < 200 else 0)
    box = image.getbbox()
    assert box is not None
    return box


def assert_margins_clear(png: bytes, dpi: int, width_pt: float, height_pt: float, what: str):
    scale = dpi / 72
    left, top, right, bottom = ink_box(png)
    assert left / scale >= LEFT, f"{what}: ink {left / scale:.2f} pt from the left edge"
    assert top / scale >= TOP, f"{what}: ink {top / scale:.2f} pt from the top edge"
    assert width_pt - right / scale >= RIGHT, f"{what}: ink into the right margin"
    assert height_pt - bottom / scale >= BOTTOM, f"{what}: ink into the bottom margin"


def page_size_pt(pdf: bytes) -> tuple[float, float]:
    match = re.match(r"([\d.]+) x ([\d.]+) pts", pdf_info(pdf)["Page 1 size"])
    return float(match.group(1)), float(match.group(2))


@pytest.mark.parametrize("size,orientation", PAPERS)
@pytest.mark.parametrize("sheet", [method_sheet, communication_sheet])
def test_tolva_pdf_keeps_the_margins_and_heads_the_sheet(sheet, size, orientation):
    pdf = tolva.create(sheet(size, orientation)).render_pdf()
    width, height = page_size_pt(pdf)
    assert_margins_clear(pdf_to_png(pdf, 72), 72, width, height, f"{size} {orientation}")
    words = pdf_words(pdf)
    fraction = [w for w in words if w[0] == "1/1"]
    assert len(fraction) == 1
    _, x0, y0, x1, y1 = fraction[0]
    # Centred at the top of the sheet, below the top margin, and the first thing on it.
    assert abs((x0 + x1) / 2 - width / 2) < 0.5
    assert y0 > TOP
    assert all(w[2] >= y0 - 0.01 for w in words)
    numerals = [w for w in words if re.fullmatch(r"\d{2,3}", w[0])]
    assert numerals and all(y1 - y0 > w[4] - w[2] for w in numerals)


@pytest.mark.parametrize("path", sorted((ROOT / "examples").glob("*.tolvaml"))
                         + sorted((ROOT / "tests" / "fixtures").glob("[mc]*.tolvaml")),
                         ids=lambda p: p.stem)
def test_examples_and_fixtures_keep_the_margins(path):
    text = path.read_text()
    assets = {}
    for ref in re.findall(r'path="([^"]+)"', text):
        for base in (path.parent, ROOT / "examples"):
            if (base / ref).exists():
                assets[ref] = (base / ref).read_bytes()
                break
    result = tolva.create(text, assets=assets or None)
    pdf = result.render_pdf()
    width, height = page_size_pt(pdf)
    for page in range(1, result.slide_count + 1):
        assert_margins_clear(pdf_to_png(pdf, 72, page), 72, width, height, f"page {page}")


def labels(pdf: bytes) -> list[str]:
    words = [w[0] for w in pdf_words(pdf)]
    return [f"{a} {b}" for a, b in zip(words, words[1:]) if a in ("FIG.", "Fig.")]


def test_view_labels_are_upper_case_unless_the_document_asks_otherwise():
    upper = tolva.create(method_sheet("letter", "portrait"))
    assert labels(upper.render_pdf()) == ["FIG. 2"]
    assert upper.tolvaml.startswith('<document version="2">\n')

    title = tolva.create(method_sheet("letter", "portrait",
                                      '<document version="2" figure-label="Fig.">'))
    assert labels(title.render_pdf()) == ["Fig. 2"]
    assert title.tolvaml.startswith('<document version="2" figure-label="Fig.">\n')
    # The package keeps its spelling through inspect and a new create from what it gave.
    for fmt in ("pptx", "vsdx"):
        package = tolva.create(title.tolvaml, format=fmt).package_bytes()
        inspected = tolva.inspect(package, format=fmt)
        assert inspected.tolvaml == title.tolvaml
        assert labels(tolva.create(inspected.tolvaml).render_pdf()) == ["Fig. 2"]


def test_lines_are_one_point_in_both_packages():
    text = method_sheet("a4", "portrait")
    prs = Presentation(io.BytesIO(tolva.create(text).package_bytes()))
    widths = {shape.line.width for shape in prs.slides[0].shapes if shape.shape_type != 17}
    assert widths == {12700}
    with zipfile.ZipFile(io.BytesIO(tolva.create(text, format="vsdx").package_bytes())) as z:
        page = z.read("visio/pages/page1.xml").decode()
        weights = set(re.findall(r'<Cell N="LineWeight" V="([^"]+)"', page))
        assert weights == {"0.013888888889"}
        assert 'N="LineWeight" V="0.0138888888888889"' in z.read("visio/document.xml").decode()


@pytest.mark.parametrize("fmt,size,orientation",
                         [("pptx", "letter", "portrait"), ("vsdx", "a4", "landscape")])
def test_office_rendering_keeps_the_margins(fmt, size, orientation):
    package = tolva.create(method_sheet(size, orientation), format=fmt).package_bytes()
    pdf = convert(package, "." + fmt, "pdf")
    width, height = page_size_pt(pdf)
    assert_margins_clear(pdf_to_png(pdf, 72), 72, width, height, f"LibreOffice {fmt}")
