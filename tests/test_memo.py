"""Repeated calls answered from the memo of recent results give exactly what the whole
pipeline gives, including the inspection it keeps for a package it has just returned and
the previews of slides drawn before."""
from __future__ import annotations

import io

import pytest
from pptx import Presentation
from pptx.util import Pt

import golden
import tolva

REFERENCE = golden.ROOT / "bench" / "reference.tolvaml"


def outputs(result: tolva.Result) -> tuple:
    return (result.package_bytes(), result.tolvaml, result.snapshot, list(result.warnings),
            result.slide_count, result.render_png(result.slide_count, 72))


def chain(text: str, assets: dict, fmt: str) -> list[tuple]:
    created = tolva.create(text, assets, format=fmt)
    inspected = tolva.inspect(created.package_bytes(), format=fmt)
    replaced = tolva.replace(created.package_bytes(), text, created.snapshot, assets, format=fmt)
    reinspected = tolva.inspect(replaced.package_bytes(), format=fmt)
    again = tolva.create(text, assets, format=fmt)
    return [outputs(r) for r in (created, inspected, replaced, reinspected, again)]


def fresh(call):
    previous = tolva._core._set_memo(False)
    try:
        return call()
    finally:
        tolva._core._set_memo(previous)


@pytest.mark.parametrize("fmt", ["pptx", "vsdx"])
def test_remembered_results_equal_fresh_ones(fmt):
    for path in golden.DOCUMENTS:
        text = path.read_text(encoding="utf-8")
        assets = golden.assets_of(path, text)
        remembered = chain(text, assets, fmt)
        assert remembered == fresh(lambda: chain(text, assets, fmt)), path.name


def edits_of_the_reference() -> list[str]:
    """A drafting session: a step reworded, figures moved, a figure copied, and back, so
    that what is kept of one figure meets it again at another position."""
    text = REFERENCE.read_text(encoding="utf-8")
    head, rest = text.split("  <slide", 1)
    slides = ["  <slide" + part for part in rest.split("  <slide")]
    slides[-1], tail = slides[-1].split("</document>")
    reworded = [slides[0].replace("Log the reading", "Log the value")] + slides[1:]
    copy = slides[0].replace("<number>1</number>", "<number>4</number>")
    return [text, head + "".join(reworded) + "</document>" + tail,
            head + "".join([slides[2], slides[0], slides[1]]) + "</document>" + tail,
            head + "".join(slides + [copy]) + "</document>" + tail, text]


def session(texts: list[str]) -> list[tuple]:
    out = []
    package = snapshot = None
    for text in texts:
        created = tolva.create(text)
        out += [outputs(created), outputs(tolva.inspect(created.package_bytes()))]
        if package is not None:
            out.append(outputs(tolva.replace(package, text, snapshot)))
        package, snapshot = created.package_bytes(), created.snapshot
    return out


def test_a_session_of_edits_gives_what_fresh_calls_give():
    texts = edits_of_the_reference()
    assert len(set(texts)) == 4
    assert session(texts) == fresh(lambda: session(texts))


def test_a_figure_read_again_at_another_position_is_named_by_that_position():
    # Recognition is kept by canvas; a nudged simple method warns under its own slide key.
    method = ('<slide size="letter" orientation="portrait"><number>2</number>'
              '<step id="receive">Receive a reading</step>'
              '<step id="compare">Compare the reading</step></slide>')
    canvas = ('<slide size="letter" orientation="portrait"><number>1</number>'
              '<rect id="r" x="72" y="72" width="144" height="72"><text>r</text></rect></slide>')

    def nudged(*slides: str) -> bytes:
        created = tolva.create('<document version="2">' + "".join(slides) + "</document>")
        presentation = Presentation(io.BytesIO(created.package_bytes()))
        for shape in presentation.slides[len(slides) - 1].shapes:
            if shape.name == "tolva:receive":
                shape.left += Pt(30)
        out = io.BytesIO()
        presentation.save(out)
        return out.getvalue()

    packages = [nudged(method), nudged(canvas, method)]
    warnings = [list(tolva.inspect(p).warnings) for p in packages]
    assert [w[0].split(":")[0] for w in warnings] == ["slide 1", "slide 2"]
    assert warnings == fresh(lambda: [list(tolva.inspect(p).warnings) for p in packages])


def test_the_inspection_kept_for_a_replaced_foreign_package_is_what_inspect_reads():
    text = REFERENCE.read_text(encoding="utf-8")
    created = tolva.create(text)
    presentation = Presentation(io.BytesIO(created.package_bytes()))
    presentation.slides[0].shapes.add_textbox(Pt(80), Pt(600), Pt(100), Pt(20)).text = "note"
    out = io.BytesIO()
    presentation.save(out)
    foreign = out.getvalue()
    snapshot = tolva.inspect(foreign).snapshot
    replaced = tolva.replace(foreign, text, snapshot)
    assert any("ppt-" in w for w in replaced.warnings)
    kept = tolva.inspect(replaced.package_bytes())
    read = fresh(lambda: tolva.inspect(replaced.package_bytes()))
    assert outputs(kept) == outputs(read)


def test_a_stale_snapshot_is_refused_however_often_it_is_tried():
    created = tolva.create(REFERENCE.read_text(encoding="utf-8"))
    for _ in range(2):
        with pytest.raises(ValueError, match="snapshot"):
            tolva.replace(created.package_bytes(), created.tolvaml, "000000000000")


def test_a_preview_is_remembered_with_the_picture_it_shows():
    from PIL import Image

    def png(colour: str) -> bytes:
        out = io.BytesIO()
        Image.new("RGB", (40, 40), colour).save(out, format="PNG")
        return out.getvalue()

    text = ('<?xml version="1.0" encoding="UTF-8"?>\n<document version="2">\n'
            '<slide size="letter" orientation="portrait">\n<number>1</number>\n'
            '<image id="p" x="100" y="100" width="100" height="100" path="p.png"/>\n'
            '</slide>\n</document>\n')
    red = tolva.create(text, {"p.png": png("red")}).render_png(1, 72, overlay=False)
    blue = tolva.create(text, {"p.png": png("blue")}).render_png(1, 72, overlay=False)
    assert red != blue
    assert blue == fresh(lambda: tolva.create(text, {"p.png": png("blue")})
                         .render_png(1, 72, overlay=False))
