"""Replace keeps what it did not make, and what inspect reads from other writers is usable."""
from __future__ import annotations

import io
import re
import zipfile

import pytest
from PIL import Image
from pptx import Presentation
from pptx.enum.shapes import MSO_CONNECTOR, MSO_SHAPE
from pptx.util import Pt

import tolva
from package_checks import assert_kept, members

METHOD = """<slide size="letter" orientation="portrait"><number>2</number>
<step id="receive">Receive a reading</step>
<decision id="check"><prompt>Above?</prompt>
<branch label="Yes" role="continue"><step id="alarm">Raise an alarm</step></branch>
<branch label="No" role="alternate"><step id="log">Log it</step></branch>
</decision></slide>"""
COMMUNICATION = """<slide size="letter" orientation="portrait"><number>3</number>
<participant id="p1">Phone</participant><participant id="p2">Gateway</participant>
<message id="m1" from="p1" to="p2">Upload</message></slide>"""


def slide(body: str, size: str = "letter", orientation: str = "portrait") -> str:
    return f'<slide size="{size}" orientation="{orientation}">{body}</slide>'


def document(*slides: str) -> str:
    return '<document version="2">' + "".join(slides) + "</document>"


def rect(rid: str, x: int = 72, y: int = 72) -> str:
    return (f'<rect id="{rid}" x="{x}" y="{y}" width="144" height="72">'
            f"<text>{rid}</text></rect>")


def picture(pid: str = "p", path: str = "p.png") -> str:
    return f'<image id="{pid}" x="300" y="400" width="60" height="40" path="{path}"/>'


def png(color: str) -> bytes:
    out = io.BytesIO()
    Image.new("RGB", (8, 6), color).save(out, "PNG")
    return out.getvalue()


def edited(package: bytes, edit) -> bytes:
    prs = Presentation(io.BytesIO(package))
    edit(prs)
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def names(package: bytes) -> list[list[str]]:
    return [[s.name for s in sl.shapes] for sl in Presentation(io.BytesIO(package)).slides]


def replaced(package: bytes, text: str, assets=None) -> tolva.Result:
    return tolva.replace(package, text, tolva.inspect(package).snapshot, assets)


RED, GREEN = png("red"), png("green")


def test_a_foreign_picture_sharing_a_managed_medium_keeps_it():
    created = tolva.create(document(slide(rect("a") + picture())), {"p.png": RED})

    def copy_picture(prs):
        # python-pptx shares the medium, and on the same slide the relationship, of
        # identical bytes.
        prs.slides[0].shapes.add_picture(io.BytesIO(RED), Pt(400), Pt(600), Pt(30), Pt(20))
        other = prs.slides.add_slide(prs.slide_layouts[0])
        other.shapes.add_picture(io.BytesIO(RED), Pt(100), Pt(100), Pt(30), Pt(20))

    package = edited(created.package_bytes(), copy_picture)
    slide_rels = members(package)["ppt/slides/_rels/slide1.xml.rels"].decode()
    assert slide_rels.count("tolva-img-1.png") == 1  # one relationship for both pictures
    # The managed picture changes its image, then goes altogether.
    for text in (document(slide(rect("a") + picture(path="q.png"))), document(slide(rect("a")))):
        result = replaced(package, text, {"q.png": GREEN})
        assert_kept(package, result.package_bytes())
        prs = Presentation(io.BytesIO(result.package_bytes()))
        blobs = [s.image.blob for sl in prs.slides for s in sl.shapes
                 if s.shape_type == 13 and not s.name.startswith("tolva:")]
        assert blobs == [RED, RED]


def with_foreign_content(package: bytes) -> bytes:
    def edit(prs):
        prs.slides[0].shapes.add_shape(MSO_SHAPE.RECTANGLE, Pt(300), Pt(650), Pt(200),
                                       Pt(100)).name = "Note"
        prs.slides[1].notes_slide.notes_text_frame.text = "speaker notes"
        foreign = prs.slides.add_slide(prs.slide_layouts[0])
        foreign.shapes.add_textbox(Pt(72), Pt(72), Pt(200), Pt(30)).text_frame.text = "Appendix"
    return edited(package, edit)


TWO = document(slide(rect("a") + picture()), slide(rect("b")))
CASES = {
    # slides -> shape names per slide, slide members that may go, warnings of the edit
    "same slides": (document(slide(rect("a", y=200) + picture()), slide(rect("c"))),
                    [["Note", "tolva:a", "tolva:p"], ["tolva:c"], ["TextBox 1"]],
                    set(), []),
    "slide added": (document(slide(rect("a")), slide(rect("b")), slide(rect("c"))),
                    [["Note", "tolva:a"], ["tolva:b"], ["tolva:c"], ["TextBox 1"]],
                    set(), []),
    # The second slide has speaker notes: it stays, without its managed shapes.
    "slide removed": (document(slide(rect("a"))),
                      [["Note", "tolva:a"], [], ["TextBox 1"]],
                      set(), ["slide 2: kept for its unmanaged content; its managed shapes were "
                              "removed"]),
    "other paper": (document(slide(rect("a"), size="a4", orientation="landscape"),
                             slide(rect("b"), size="a4", orientation="landscape")),
                    [["Note", "tolva:a"], ["tolva:b"], ["TextBox 1"]],
                    set(),
                    ["slide 1: unmanaged shape 'Note' reaches past the new 841.89 by 595.28 pt "
                     "page; it was kept where it was"]),
}


@pytest.mark.parametrize("case", CASES)
def test_every_replace_case_keeps_foreign_slides_shapes_and_members(case):
    text, expected, removed, edit_warnings = CASES[case]
    package = with_foreign_content(tolva.create(TWO, {"p.png": RED}).package_bytes())
    result = replaced(package, text, {"p.png": RED})
    after = result.package_bytes()
    assert_kept(package, after, removed)
    assert names(after) == expected
    for line in edit_warnings:
        assert line in result.warnings
    again = tolva.inspect(after)
    assert (again.tolvaml, again.snapshot) == (result.tolvaml, result.snapshot)
    # A second replace of the result keeps everything again.
    assert_kept(after, replaced(after, again.tolvaml).package_bytes())


def test_a_managed_slide_nothing_foreign_is_on_goes_with_its_media():
    package = tolva.create(document(slide(rect("a")), slide(rect("b") + picture())),
                           {"p.png": RED}).package_bytes()
    result = replaced(package, document(slide(rect("a"))))
    after = members(result.package_bytes())
    assert_kept(package, result.package_bytes(), {"ppt/slides/slide2.xml"})
    assert not [n for n in after if n.startswith(("ppt/slides/slide2", "ppt/media/"))]
    assert "slide2" not in after["ppt/_rels/presentation.xml.rels"].decode()
    assert "slide2" not in after["[Content_Types].xml"].decode()
    assert names(result.package_bytes()) == [["tolva:a"]]


def swapped_and_renumbered(package: bytes) -> bytes:
    def edit(prs):
        ids = prs.slides._sldIdLst
        ids.append(ids[0])  # the first slide moves to the end
    # python-pptx renames every slide part in presentation order when it opens the slides.
    return edited(edited(package, edit), lambda prs: prs.slides)


def test_intent_records_are_found_after_slide_parts_are_renumbered():
    created = tolva.create(document(METHOD, COMMUNICATION))
    package = swapped_and_renumbered(created.package_bytes())
    listed = sorted(n for n in members(package) if re.match(r"ppt/slides/slide\d\.xml", n))
    assert listed == ["ppt/slides/slide1.xml", "ppt/slides/slide2.xml"]
    assert b"Gateway" in members(package)["ppt/slides/slide1.xml"]
    current = tolva.inspect(package)
    assert current.warnings == []
    # The semantic markup of both slides comes back, in the new order.
    blocks = re.findall(r"  <slide .*?</slide>\n", created.tolvaml, re.S)
    assert current.tolvaml == created.tolvaml.replace(blocks[0] + blocks[1], blocks[1] + blocks[0])


def renamed_slide(package: bytes, old: int, new: int, edit=lambda xml: xml) -> bytes:
    """The package as if its slide had always been slide `new` (its record included)."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data in members(package).items():
            if name == f"ppt/slides/slide{old}.xml":
                name, data = f"ppt/slides/slide{new}.xml", edit(data.decode()).encode()
            elif name == f"ppt/slides/_rels/slide{old}.xml.rels":
                name = f"ppt/slides/_rels/slide{new}.xml.rels"
            elif name == "customXml/tolva-intent.xml":
                data = data.replace(f'"{old}":{{'.encode(), f'"{new}":{{'.encode())
            elif name in ("ppt/_rels/presentation.xml.rels", "[Content_Types].xml"):
                data = data.replace(f"slides/slide{old}.xml".encode(),
                                    f"slides/slide{new}.xml".encode())
            z.writestr(name, data)
    return out.getvalue()


def test_warnings_name_a_slide_by_its_key():
    created = tolva.create(document(METHOD))

    def move_and_dash(xml: str) -> str:
        shape = re.search(r'<p:sp><p:nvSpPr><p:cNvPr id="\d+" name="tolva:alarm".*?</p:sp>',
                          xml).group(0)
        changed = re.sub(r'<a:off x="(\d+)"', lambda m: f'<a:off x="{int(m.group(1)) + 2540}"',
                         shape)
        return xml.replace(shape, changed.replace("</a:solidFill></a:ln>",
                                                  '</a:solidFill><a:prstDash val="dash"/></a:ln>'))

    package = renamed_slide(created.package_bytes(), 1, 3, move_and_dash)
    current = tolva.inspect(package)
    assert current.warnings
    assert all(w.startswith("slide 3: ") for w in current.warnings), current.warnings
    assert any("semantic_intent_stale" in w for w in current.warnings)
    result = tolva.replace(package, current.tolvaml, current.snapshot)
    assert all(w.startswith("slide 3: ") for w in result.warnings), result.warnings


def test_no_restore_warning_on_a_fresh_create():
    text = document(slide('<number>3</number><participant id="p1">Phone</participant>'
                          '<participant id="p2">Gateway</participant>'))
    result = tolva.create(text)
    assert not [w for w in result.warnings if "semantic_intent" in w]
    assert "<participant id=\"p1\">Phone</participant>" in result.tolvaml


def glue(connector, begin, end):
    connector.begin_connect(begin, 3)
    connector.end_connect(end, 1)


def test_connectors_that_cannot_be_connects_come_back_as_polylines():
    created = tolva.create(document(slide(rect("a") + rect("b", x=72, y=300))))

    def edit(prs):
        shapes = prs.slides[0].shapes
        a = next(s for s in shapes if s.name == "tolva:a")
        text = shapes.add_textbox(Pt(350), Pt(80), Pt(100), Pt(20))
        text.text_frame.text = "note"
        text.name = "tolva:t"
        foreign = shapes.add_shape(MSO_SHAPE.RECTANGLE, Pt(350), Pt(300), Pt(100), Pt(50))
        for name, target in (("tolva:c", text), ("tolva:d", foreign)):
            c = shapes.add_connector(MSO_CONNECTOR.STRAIGHT, 0, 0, Pt(1), Pt(1))
            glue(c, a, target)
            c.name = name

    package = edited(created.package_bytes(), edit)
    current = tolva.inspect(package)
    assert re.search(r'<polyline id="c" points="[^"]+"/>', current.tolvaml)
    assert re.search(r'<polyline id="d" points="[^"]+"/>', current.tolvaml)
    tolva.create(current.tolvaml)
    result = tolva.replace(package, current.tolvaml, current.snapshot)
    assert_kept(package, result.package_bytes())


def test_foreign_shapes_read_as_drawn():
    created = tolva.create(document(slide(rect("a") + rect("b", x=300))))

    def edit(prs):
        shapes = prs.slides[0].shapes
        box = shapes.add_shape(MSO_SHAPE.RECTANGLE, Pt(72), Pt(300), Pt(144), Pt(72))
        box.name = "tolva:w"
        para = box.text_frame.paragraphs[0]
        for piece in ("Hel", "lo world"):
            para.add_run().text = piece
        para.add_line_break()
        para.add_run().text = " again "
        box.text_frame.add_paragraph().text = "second"
        # A freeform in 1-pt units: its path declares its own coordinate space.
        free = shapes.build_freeform(0, 0, scale=12700)
        free.add_line_segments([(100, 50)], close=False)
        free.convert_to_shape(Pt(72), Pt(500)).name = "tolva:f"
        # A straight connector of another author, level, so its frame has no height.
        a, b = (next(s for s in shapes if s.name == n) for n in ("tolva:a", "tolva:b"))
        line = shapes.add_connector(MSO_CONNECTOR.STRAIGHT, 0, 0, Pt(1), Pt(1))
        glue(line, a, b)
        line.name = "tolva:s"

    package = edited(created.package_bytes(), edit)
    current = tolva.inspect(package)
    # Runs join as written; the line break and the paragraph are line breaks.
    assert re.search(r'<rect id="w" [^>]*>\s*<text[^>]*>Hello world\n  again\n  second</text>',
                     current.tolvaml), current.tolvaml
    assert '<polyline id="f" points="72,500 172,550"/>' in current.tolvaml
    connector = re.search(r'<connector id="s"[^>]*>', current.tolvaml).group(0)
    assert 'from="#a:right"' in connector and 'to="#b:left"' in connector
    assert "elbow" not in connector
    # The lines go back as paragraphs through create and replace, and read back the same.
    for result in (tolva.create(current.tolvaml),
                   tolva.replace(package, current.tolvaml, current.snapshot)):
        box = next(s for s in Presentation(io.BytesIO(result.package_bytes())).slides[0].shapes
                   if s.name == "tolva:w")
        assert [p.text for p in box.text_frame.paragraphs] == ["Hello world", "again", "second"]
        assert tolva.inspect(result.package_bytes()).tolvaml == result.tolvaml


def test_libreoffice_opens_an_edited_presentation_and_its_resave_edits_again():
    from office_client import convert, pdf_info, pdf_text, require_poppler
    require_poppler()
    package = with_foreign_content(tolva.create(TWO, {"p.png": RED}).package_bytes())
    text = document(*(slide(rect(r), size="a4", orientation="landscape") for r in "abc"))
    result = replaced(package, text)
    pdf = convert(result.package_bytes(), ".pptx", "pdf")
    info = pdf_info(pdf)
    assert info["Pages"] == "4"
    assert all(info[f"Page {n} size"].startswith("841.8") for n in range(1, 5))
    assert [pdf_text(pdf, page).split() for page in (1, 3, 4)] == [["a"], ["c"], ["Appendix"]]
    # LibreOffice writes every part anew; the managed slides are still found and edited.
    result = replaced(package, document(*(slide(rect(r)) for r in "abc")))
    resaved = convert(result.package_bytes(), ".pptx", "pptx")
    again = tolva.inspect(resaved)
    assert again.slide_count == 3
    edited_again = tolva.replace(resaved, again.tolvaml.replace(">c<", ">d<"), again.snapshot)
    assert_kept(resaved, edited_again.package_bytes())
    assert names(edited_again.package_bytes())[2] == ["tolva:c"]


def test_blocking_lint_on_content_handed_back_as_it_stands_is_a_warning():
    created = tolva.create(document(slide(rect("a") + rect("b", y=300))))

    def into_the_margin(prs):
        next(s for s in prs.slides[0].shapes if s.name == "tolva:a").left = Pt(10)

    package = edited(created.package_bytes(), into_the_margin)
    current = tolva.inspect(package)
    # Only the element with the defect carries the waiver.
    assert current.tolvaml.count(' lint="warn"') == 1
    assert '<rect id="a" x="10" y="72" width="144" height="72" lint="warn">' in current.tolvaml
    waived = ("slide 1: margin_overflow 'a': extends outside the 72pt margin (keep content "
              'inside 72..540 x, 72..720 y) | fix: x="72" y="72" width="144" height="72" | '
              'waived by lint="warn"')
    result = tolva.replace(package, current.tolvaml.replace(">b<", ">B<"), current.snapshot)
    assert result.warnings == [waived]
    # Moved with its waiver, it is still reported and not refused; create takes it too.
    moved = current.tolvaml.replace('x="10" ', 'x="11" ')
    assert tolva.replace(package, moved, current.snapshot).warnings == [waived]
    assert tolva.create(current.tolvaml).warnings == [waived]
    # Changed and without its waiver, the element is the caller's drawing again, and lint
    # blocks it.
    with pytest.raises(tolva.MarkupError) as refused:
        tolva.replace(package, moved.replace(' lint="warn"', ""), current.snapshot)
    assert [d.code for d in refused.value.diagnostics] == ["margin_overflow"]
