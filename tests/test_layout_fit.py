"""Everyday patent figures lay out on every paper, texts beyond ASCII are measured with the
faces' own advances, and pictures look the same in the preview and in both packages."""
from __future__ import annotations

import io
import zipfile

import pytest
from PIL import Image

import tolva
import office_client

PAPERS = [
    ("letter", "portrait", 612, 792),
    ("letter", "landscape", 792, 612),
    ("a4", "portrait", 595.275590551, 841.88976378),
    ("a4", "landscape", 841.88976378, 595.275590551),
]

# Everyday methods: prompts up to 60 characters, branches of unequal length, steps after
# the join.
METHODS = {
    "short prompt, one step per branch": """
        <step id="202">Receive a reading from the sensor</step>
        <step id="204">Filter the reading</step>
        <decision id="206"><prompt>Reading above threshold?</prompt>
          <branch label="Yes" role="continue"><step id="208">Raise an alarm</step></branch>
          <branch label="No" role="alternate"><step id="210">Log the reading</step></branch>
        </decision>
        <step id="212">Wait for the next reading</step>""",
    "sixty-character prompt": """
        <step id="302">Measure the coolant temperature</step>
        <decision id="304">
          <prompt>Is the measured temperature within the calibrated range now?</prompt>
          <branch label="Yes" role="continue"><step id="306">Store the measurement</step>
            <step id="308">Report the value to the controller</step></branch>
          <branch label="No" role="alternate"><step id="310">Recalibrate the probe</step></branch>
        </decision>
        <step id="312">Close the measurement cycle</step>""",
    "longer continue branch": """
        <step id="402">Receive a request</step>
        <decision id="404"><prompt>Is the user authenticated?</prompt>
          <branch label="Yes" role="continue"><step id="406">Load the user profile</step>
            <step id="408">Apply the user preferences</step>
            <step id="410">Render the dashboard</step></branch>
          <branch label="No" role="alternate"><step id="412">Show the login page</step></branch>
        </decision>
        <step id="414">Record the visit</step>""",
    "longer alternate branch": """
        <decision id="502"><prompt>Battery level below twenty percent?</prompt>
          <branch label="Yes" role="continue"><step id="504">Enter power saving</step></branch>
          <branch label="No" role="alternate"><step id="506">Keep the brightness</step>
            <step id="508">Poll the sensors every second</step>
            <step id="510">Upload the samples</step></branch>
        </decision>
        <step id="512">Update the status indicator</step>""",
}

COMMUNICATION = """
    <participant id="110">Sensor</participant>
    <participant id="120">Gateway</participant>
    <participant id="130">Server</participant>
    <message id="140" from="110" to="120">reading</message>
    <message id="142" from="120" to="130">forward</message>
    <message id="144" from="130" to="120">request</message>"""


def document(body: str, size: str = "letter", orientation: str = "portrait",
             number: str = "2") -> str:
    return (f'<document version="2"><slide size="{size}" orientation="{orientation}">'
            f"<number>{number}</number>{body}</slide></document>")


@pytest.mark.parametrize("size,orientation,width,height", PAPERS)
@pytest.mark.parametrize("fmt", ["pptx", "vsdx"])
def test_every_paper_lays_out_methods_and_communication(size, orientation, width, height, fmt):
    for body in [*METHODS.values(), COMMUNICATION]:
        source = document(body, size, orientation)
        result = tolva.create(source, format=fmt)
        # No lint finding at all: nothing in the margins, no flow through a box.
        assert result.warnings == []
        # Recognised again from the package's geometry alone, without the intent record.
        again = tolva.inspect(strip_intent(result.package_bytes()), format=fmt)
        assert again.tolvaml == result.tolvaml
        assert f'size="{size}" orientation="{orientation}"' in again.tolvaml


def strip_intent(package: bytes) -> bytes:
    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(package)) as src, zipfile.ZipFile(out, "w") as dst:
        for info in src.infolist():
            if info.filename != "customXml/tolva-intent.xml":
                dst.writestr(info, src.read(info.filename))
    return out.getvalue()


def test_a_figure_too_large_says_what_to_shorten():
    label = " ".join(["otherwise"] * 40)
    source = document(f"""
        <decision id="2"><prompt>Ok?</prompt>
          <branch label="yes" role="continue"><step id="4">A</step></branch>
          <branch label="{label}" role="alternate"><step id="6">B</step></branch>
        </decision>""")
    with pytest.raises(tolva.MarkupError) as failure:
        tolva.create(source)
    message = failure.value.diagnostics[0].message
    assert message.startswith("slide 1: method layout: method layout requires ")
    assert "; shorten the label of the alternate <branch> of <decision> '2' by " in message


def test_texts_beyond_ascii_fit_without_warnings():
    source = document("""
        <step id="202">Heat the sample to 80 °C ± 2 °C</step>
        <step id="204">Measure the Größe in µm and the angle α</step>
        <step id="206">Étalonner le capteur — Ω</step>""")
    result = tolva.create(source)
    assert result.warnings == []
    # Each text is one line in a box of the minimum width, as its ASCII twin would be.
    twin = tolva.create(document("""
        <step id="202">Heat the sample to 80 oC +- 2 oC</step>
        <step id="204">Measure the Groesse in um and the angle a</step>
        <step id="206">Etalonner le capteur - O</step>""")).package_bytes()
    assert frames(result.package_bytes()) == frames(twin)
    # A character the faces lack is still reported.
    lacking = tolva.create(document('<step id="202">Measure 一 sample</step>'))
    assert lacking.warnings == [
        "slide 1: unverified_glyphs '202': text contains characters without verified font "
        "metrics ('一'); wrapping may differ in PowerPoint — prefer characters of the "
        "Liberation Sans Narrow faces"]


def frames(pptx: bytes) -> list[str]:
    import re
    with zipfile.ZipFile(io.BytesIO(pptx)) as z:
        slide = z.read("ppt/slides/slide1.xml").decode()
    return re.findall(r'name="tolva:20\d"/>.*?(<a:xfrm>.*?</a:xfrm>)', slide)


def red_png(width: int, height: int) -> bytes:
    out = io.BytesIO()
    Image.new("RGB", (width, height), (255, 0, 0)).save(out, "PNG")
    return out.getvalue()


def red_box(png: bytes) -> tuple[int, int, int, int]:
    image = Image.open(io.BytesIO(png)).convert("RGB")
    mask = Image.eval(image.split()[0], lambda v: 255 if v > 200 else 0)
    green = Image.eval(image.split()[1], lambda v: 255 if v < 80 else 0)
    from PIL import ImageChops
    return ImageChops.multiply(mask, green).getbbox()


PICTURE = ('<document version="2"><slide size="letter" orientation="portrait">'
           '<image id="pic" x="144" y="144" width="216" height="216" path="wide.png"/>'
           "</slide></document>")


@pytest.mark.parametrize("fmt,suffix", [("pptx", ".pptx"), ("vsdx", ".vsdx")])
def test_pictures_look_the_same_in_the_preview_and_the_package(fmt, suffix):
    office_client.require_soffice()
    office_client.require_poppler()
    result = tolva.create(PICTURE, format=fmt, assets={"wide.png": red_png(200, 100)})
    # 72 dpi: one pixel per point; the 2:1 picture is 216 by 108, centred at y 198.
    preview = red_box(result.render_png(1, dpi=72))
    assert preview == (144, 198, 360, 306)
    pdf = office_client.convert(result.package_bytes(), suffix, "pdf")
    drawn = red_box(office_client.pdf_to_png(pdf, 72))
    assert all(abs(a - b) <= 2 for a, b in zip(drawn, preview)), (drawn, preview)
    # The frame reads back as written.
    assert 'width="216" height="216"' in tolva.inspect(result.package_bytes(), format=fmt).tolvaml


@pytest.mark.parametrize("fmt,suffix", [("pptx", ".pptx"), ("vsdx", ".vsdx")])
def test_office_draws_wrapped_prompts_and_texts_beyond_ascii_as_the_preview(fmt, suffix):
    office_client.require_soffice()
    office_client.require_poppler()
    # Long enough to wrap on landscape letter as well.
    body = METHODS["sixty-character prompt"].replace(
        "range now?", "range of the probe at this moment?").replace(
        "Store the measurement", "Store 80 °C ± 2 µm").replace(
        "Recalibrate the probe", "Prüfe die Sonde α")
    result = tolva.create(document(body, "letter", "landscape"), format=fmt)
    assert result.warnings == []
    # The prompt is drawn as two lines inside the diamond.
    with zipfile.ZipFile(io.BytesIO(result.package_bytes())) as z:
        page = z.read("ppt/slides/slide1.xml" if fmt == "pptx" else "visio/pages/page1.xml")
    assert b'"tolva:_layout-decision-label-304-2"' in page
    pdf = office_client.convert(result.package_bytes(), suffix, "pdf")
    drawn = office_client.pdf_to_png(pdf, 72)
    preview = result.render_png(1, 72, overlay=False)
    drawn_in_preview, preview_in_drawn = office_client.ink_overlap(drawn, preview)
    assert drawn_in_preview >= 0.95 and preview_in_drawn >= 0.95, (
        drawn_in_preview, preview_in_drawn)
