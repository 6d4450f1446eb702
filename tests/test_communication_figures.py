"""Communication figures end to end: rows in time order, loops and replies, numerals on lead
lines, in both formats, read back, replaced, and drawn by LibreOffice as the preview draws
them."""
import io
import re
import zipfile

import pytest

import tolva
import office_client

FORMATS = ["pptx", "vsdx"]

LOGIN = """<document version="2">
  <slide size="letter" orientation="portrait">
    <number>4</number>
    <sheet-number>1/1</sheet-number>
    <participant id="402">Phone</participant>
    <participant id="404">Server</participant>
    <participant id="406">Token service</participant>
    <participant id="408">Database</participant>
    <message id="410" from="402" to="404">Send credentials</message>
    <message id="412" from="404" to="408">Look up the account</message>
    <message id="414" from="408" to="404" kind="reply">Account record</message>
    <message id="416" from="404" to="404">Validate the password</message>
    <message id="418" from="404" to="406">Request a token</message>
    <message id="420" from="406" to="406">Sign the token</message>
    <message id="422" from="406" to="402" kind="reply">Token</message>
    <message id="424" from="402" to="404">Open a session with the token</message>
  </slide>
</document>
"""


@pytest.fixture(scope="module")
def created():
    return {f: tolva.create(LOGIN, format=f) for f in FORMATS}


@pytest.mark.parametrize("fmt", FORMATS)
def test_read_back_gives_the_markup_and_replaces(fmt, created):
    made = created[fmt]
    assert made.tolvaml == LOGIN
    back = tolva.inspect(made.package_bytes(), format=fmt)
    assert (back.tolvaml, back.warnings) == (LOGIN, [])
    edited = LOGIN.replace("Sign the token", "Sign the new token")
    replaced = tolva.replace(made.package_bytes(), edited, back.snapshot, format=fmt)
    again = tolva.inspect(replaced.package_bytes(), format=fmt)
    assert (again.tolvaml, again.warnings) == (edited, [])


def test_powerpoint_draws_numerals_unboxed_and_replies_dashed(created):
    package = zipfile.ZipFile(io.BytesIO(created["pptx"].package_bytes()))
    slide = package.read("ppt/slides/slide1.xml").decode()
    shapes = re.findall(r'<p:sp>.*?</p:sp>', slide)
    boxes = [re.search(r'name="tolva:([^"]+)"', s).group(1) for s in shapes
             if '<a:prstGeom prst="rect">' in s and "<a:ln><a:noFill/></a:ln>" not in s]
    # The only outlined rectangles are the participants: no numeral sits in a box.
    assert boxes == ["402", "404", "406", "408"]
    dashed = [re.search(r'name="tolva:([^"]+)"', s).group(1) for s in shapes
              if '<a:prstDash val="dash"/>' in s]
    assert dashed == ["414", "422"]
    for s in shapes:
        name = re.search(r'name="tolva:([^"]+)"', s).group(1)
        if name in ("414", "422"):
            assert '<a:tailEnd type="arrow" w="med" len="med"/>' in s
        elif name.isdigit() and "<a:custGeom>" in s:
            assert '<a:tailEnd type="triangle" w="med" len="med"/>' in s


def test_visio_draws_replies_dashed_with_open_heads(created):
    package = zipfile.ZipFile(io.BytesIO(created["vsdx"].package_bytes()))
    page = package.read("visio/pages/page1.xml").decode()
    shapes = dict(re.findall(r'<Shape [^>]*NameU="tolva:([^"]+)"[^>]*>(.*?)</Shape>', page, re.S))
    for name in ("410", "412", "414", "416", "418", "420", "422", "424"):
        reply = name in ("414", "422")
        assert ('<Cell N="LinePattern" V="2"/>' in shapes[name]) == reply, name
        assert f'<Cell N="EndArrow" V="{1 if reply else 4}"/>' in shapes[name], name


@pytest.mark.parametrize("fmt", FORMATS)
def test_libreoffice_draws_what_the_preview_shows(fmt, created):
    drawn_in_preview, preview_in_drawn = office_client.office_overlap(created[fmt], fmt)
    assert drawn_in_preview >= 0.95 and preview_in_drawn >= 0.95, (
        drawn_in_preview, preview_in_drawn)


def test_pdf_draws_what_the_preview_shows(created):
    office_client.require_poppler()
    made = created["pptx"]
    drawn = office_client.pdf_to_png(made.render_pdf(), 72)
    preview = made.render_png(1, 72, overlay=False)
    drawn_in_preview, preview_in_drawn = office_client.ink_overlap(drawn, preview)
    assert drawn_in_preview >= 0.97 and preview_in_drawn >= 0.97, (
        drawn_in_preview, preview_in_drawn)


def slide_with(participants: int, orientation: str = "portrait", extra: str = "") -> str:
    people = "".join(f'<participant id="{10 + i}">P{i}</participant>'
                     for i in range(participants))
    return (f'<document version="2"><slide size="letter" orientation="{orientation}">'
            f'<number>2</number>{people}{extra}</slide></document>')


@pytest.mark.parametrize("markup, message", [
    (slide_with(8),
     "slide 1: communication layout: communication figure has 8 participants but letter "
     "portrait fits at most 7; letter landscape fits 9: set orientation=\"landscape\" on the "
     "slide"),
    (slide_with(10, "landscape"),
     "slide 1: communication layout: communication figure has 10 participants but letter "
     "landscape fits at most 9; split the participants over two figures"),
    (slide_with(2, extra='<message id="30" from="10" to="11" kind="return"/>'),
     "slide 1: message '30' kind must be call or reply, found \"return\""),
])
def test_figures_that_cannot_be_drawn_say_what_would_fit(markup, message):
    with pytest.raises(tolva.MarkupError) as caught:
        tolva.create(markup)
    assert [d.message for d in caught.value.diagnostics] == [message]


def test_one_long_label_makes_every_row_taller():
    # Rows stay evenly spaced, so a label of three lines beside a loop costs every row.
    long = LOGIN.replace("Sign the token", "Sign the token with the service key")
    with pytest.raises(ValueError) as caught:
        tolva.create(long)
    assert "8 messages take 581.64 pt below the header and letter portrait leaves 537.05 pt" in (
        str(caught.value))


def test_landscape_takes_the_participants_portrait_cannot():
    made = tolva.create(slide_with(8, "landscape", '<message id="30" from="10" to="17"/>'))
    assert tolva.inspect(made.package_bytes()).tolvaml == made.tolvaml
