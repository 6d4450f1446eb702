"""Creating PowerPoint packages: the stages, their failures, and the read-back result."""
import io
import pathlib
import re

import pytest
from PIL import Image
from pptx import Presentation
from pptx.util import Pt

import tolva

ROOT = pathlib.Path(__file__).resolve().parent.parent
EXAMPLES = sorted((ROOT / "examples").glob("*.tolvaml"))


def slide(body: str, size: str = "letter", orientation: str = "portrait") -> str:
    return f'<slide size="{size}" orientation="{orientation}">{body}</slide>'


def document(*slides: str) -> str:
    return '<document version="2">' + "".join(slides) + "</document>"


def png(color: str = "red", size=(8, 6)) -> bytes:
    out = io.BytesIO()
    Image.new("RGB", size, color).save(out, "PNG")
    return out.getvalue()


SVG = (
    b'<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">'
    b'<rect width="10" height="10" fill="blue"/></svg>'
)
BOX = '<rect id="a" x="72" y="72" width="144" height="72"><text>Sensor</text></rect>'
OVERFLOW = '<rect id="base" x="-5" y="100" width="100" height="50"/>'
OVERFLOW_LINE = (
    '1:{column}: page_overflow: extends outside the page | fix: x="72" y="100" width="100" '
    'height="50"'
)


def example_assets(path: pathlib.Path) -> dict[str, bytes]:
    text = path.read_text(encoding="utf-8")
    return {
        ref: (path.parent / ref).read_bytes()
        for ref in re.findall(r'<image\b[^>]*\bpath="([^"]+)"', text)
    }


@pytest.mark.parametrize("example", EXAMPLES, ids=lambda p: p.name)
def test_create_returns_what_inspect_reads_from_its_bytes(example):
    text = example.read_text(encoding="utf-8")
    created = tolva.create(text, example_assets(example))
    inspected = tolva.inspect(created.package_bytes())
    assert created.tolvaml == inspected.tolvaml
    assert created.snapshot == inspected.snapshot
    assert created.slide_count == text.count("<slide ") == inspected.slide_count
    # Inspection warnings come first; lint warnings follow.
    assert created.warnings[: len(inspected.warnings)] == inspected.warnings
    assert len(Presentation(io.BytesIO(created.package_bytes())).slides) == created.slide_count
    for n in range(1, created.slide_count + 1):
        assert Image.open(io.BytesIO(created.render_png(n, dpi=72))).size == (612, 792)


def test_package_opens_with_named_shapes_in_emu():
    created = tolva.create(document(slide(BOX), slide(BOX.replace('"a"', '"b"'))))
    prs = Presentation(io.BytesIO(created.package_bytes()))
    assert (prs.slide_width, prs.slide_height) == (Pt(612), Pt(792))
    shapes = [[(s.name, s.left, s.top, s.width, s.height) for s in sl.shapes] for sl in prs.slides]
    assert shapes == [
        [("tolva:a", Pt(72), Pt(72), Pt(144), Pt(72))],
        [("tolva:b", Pt(72), Pt(72), Pt(144), Pt(72))],
    ]
    assert prs.slides[0].shapes[0].text_frame.text == "Sensor"


def test_create_is_deterministic():
    picture = '<image id="p" x="300" y="72" width="60" height="40" path="p.png"/>'
    text = document(slide(BOX + picture))
    assets = {"p.png": png()}
    assert tolva.create(text, assets).package_bytes() == tolva.create(text, assets).package_bytes()


def test_pictures_come_from_the_assets_with_a_png_fallback_for_svg():
    photo = png()
    text = document(
        slide(
            '<image id="photo" x="72" y="72" width="80" height="60" path="photo.png"/>'
            '<image id="logo" x="300" y="72" width="50" height="50" path="logo.svg"/>'
        )
    )
    created = tolva.create(text, {"photo.png": photo, "logo.svg": SVG, "unused.png": png("blue")})
    shapes = Presentation(io.BytesIO(created.package_bytes())).slides[0].shapes
    pictures = {s.name: s for s in shapes}
    assert set(pictures) == {"tolva:photo", "tolva:logo"}
    assert pictures["tolva:photo"].image.blob == photo
    fallback = Image.open(io.BytesIO(pictures["tolva:logo"].image.blob))
    assert fallback.format == "PNG"
    # The result keeps the images read back, so previews draw them.
    preview = Image.open(io.BytesIO(created.render_png(1, dpi=72))).convert("RGB")
    assert preview.getpixel((110, 100)) == (255, 0, 0)
    assert preview.getpixel((325, 95)) == (0, 0, 255)


@pytest.mark.parametrize(
    ("text", "assets", "message"),
    [
        # Blocking lint names the slide it is on and stops before anything is written.
        # Blocking lint is placed at the element's start tag.
        (document(slide(BOX), slide(OVERFLOW)), None, OVERFLOW_LINE.format(column=196)),
        (
            document(slide(OVERFLOW), slide(BOX), slide(OVERFLOW)),
            None,
            OVERFLOW_LINE.format(column=67) + "; " + OVERFLOW_LINE.format(column=304),
        ),
        # A missing picture is refused at its <image>, before anything is written.
        (
            document(slide('<image id="p" x="72" y="72" width="60" height="40" path="p.png"/>')),
            {"q.png": png()},
            '1:67: missing_picture: image asset bytes were not supplied for path "p.png" | fix: '
            "give the picture's bytes in assets under the path the image names",
        ),
    ],
    ids=["lint-slide-2", "lint-two-slides", "missing-asset"],
)
def test_failing_stages(text, assets, message):
    with pytest.raises(tolva.MarkupError) as info:
        tolva.create(text, assets)
    assert info.value.args == (message,)


def test_lint_warnings_follow_for_authored_elements_only():
    overlap = (
        '<rect id="a" x="100" y="100" width="100" height="100"/>'
        '<rect id="b" x="150" y="150" width="100" height="100"/>'
    )
    created = tolva.create(document(slide(BOX), slide(overlap)))
    assert created.warnings == [
        "slide 2: element_overlap 'a': partially overlaps 'b'; separate shapes or nest "
        "intentionally"
    ]
    method = tolva.create((ROOT / "examples" / "alarm-method.tolvaml").read_text())
    assert not [w for w in method.warnings if "'_layout-" in w]
