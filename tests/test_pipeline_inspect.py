"""Inspecting PowerPoint packages: slide order, managed shapes, warnings and snapshots."""
import io
import pathlib
import re
import zipfile

import pytest
from pptx import Presentation
from pptx.util import Pt

import tolva

NO_MANAGED = "PPTX contains no managed tolva: shapes on any slide"


def slide(body: str) -> str:
    return f'<slide size="letter" orientation="portrait">{body}</slide>'


def document(*slides: str) -> str:
    return '<document version="2">' + "".join(slides) + "</document>"


def rect(rid: str, x: int = 72, y: int = 72) -> str:
    return f'<rect id="{rid}" x="{x}" y="{y}" width="144" height="72"><text>{rid}</text></rect>'


METHOD = slide(
    "<number>2</number>"
    '<step id="receive">Receive a reading</step>'
    '<step id="compare">Compare the reading</step>'
)


def edited(package: bytes, change) -> bytes:
    prs = Presentation(io.BytesIO(package))
    change(prs)
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def rezipped(package: bytes, change) -> bytes:
    with zipfile.ZipFile(io.BytesIO(package)) as source:
        members = [(name, source.read(name)) for name in source.namelist()]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as target:
        for name, data in change(members):
            target.writestr(name, data)
    return out.getvalue()


def add_unmanaged_rect(prs, index: int = 0, top: int = 500):
    return prs.slides[index].shapes.add_shape(1, Pt(300), Pt(top), Pt(50), Pt(50))


@pytest.fixture(scope="module")
def two_slides() -> bytes:
    return tolva.create(document(slide(rect("first")), slide(rect("second")))).package_bytes()


def test_inspect_reads_back_every_dialect():
    text = document(
        slide(rect("a")),
        METHOD,
        slide(
            "<number>3</number>"
            '<participant id="client">Client</participant>'
            '<participant id="server">Server</participant>'
            '<message id="ask" from="client" to="server">Ask</message>'
        ),
    )
    created = tolva.create(text)
    result = tolva.inspect(created.package_bytes())
    assert (result.tolvaml, result.snapshot, result.slide_count) == (
        created.tolvaml,
        created.snapshot,
        3,
    )
    assert result.package_bytes() == created.package_bytes()
    assert '<step id="receive">Receive a reading</step>' in result.tolvaml
    assert '<message id="ask" from="client" to="server">Ask</message>' in result.tolvaml
    assert re.fullmatch(r"[0-9a-f]{12}", result.snapshot)


def test_slides_follow_the_presentation_order_and_warnings_name_their_keys(two_slides):
    def reverse_and_mark(prs):
        for i in range(2):
            add_unmanaged_rect(prs, i)
        ids = prs.slides._sldIdLst
        first = ids[0]
        ids.remove(first)
        ids.append(first)

    result = tolva.inspect(edited(two_slides, reverse_and_mark))
    assert result.tolvaml.index('id="second"') < result.tolvaml.index('id="first"')
    assert [w.split(":")[0] for w in result.warnings] == ["slide 2", "slide 1"]


def test_unusable_presentation_relationships_fall_back_to_numeric_member_order(two_slides):
    renames = {"slide1.xml": "slide2.xml", "slide2.xml": "slide10.xml"}

    def renamed(members):
        out = []
        for name, data in members:
            if name == "ppt/_rels/presentation.xml.rels":
                data = b"<Relationships"
            folder, _, file = name.rpartition("/")
            if folder in ("ppt/slides", "ppt/slides/_rels"):
                stem = file.removesuffix(".rels")
                file = renames.get(stem, stem) + file[len(stem):]
            out.append((f"{folder}/{file}" if folder else file, data))
        return out

    result = tolva.inspect(rezipped(two_slides, renamed))
    assert result.slide_count == 2
    assert result.tolvaml.index('id="first"') < result.tolvaml.index('id="second"')


def test_unmanaged_shapes_are_dropped_with_a_note_and_end_semantic_recognition():
    created = tolva.create(document(METHOD))

    def add_foreign(prs):
        add_unmanaged_rect(prs)
        prs.slides[0].shapes.add_textbox(Pt(100), Pt(650), Pt(50), Pt(20)).text_frame.text = "x"

    result = tolva.inspect(edited(created.package_bytes(), add_foreign))
    assert [re.sub(r"'ppt-\d+'", "'ppt-N'", w) for w in result.warnings] == [
        "slide 1: omitted unmanaged shape 'ppt-N'; only tolva: ids are projected"
    ] * 2
    # The slide is no longer eligible for semantic recognition, so it comes back as canvas
    # markup, and the snapshot changes with it.
    assert "<step" not in result.tolvaml
    assert 'id="receive"' in result.tolvaml
    assert result.snapshot != created.snapshot


def test_a_slide_without_managed_shapes_is_left_out(two_slides):
    def unmanage_second(prs):
        for shape in prs.slides[1].shapes:
            shape.name = "Box"

    result = tolva.inspect(edited(two_slides, unmanage_second))
    assert result.slide_count == 1
    assert 'id="second"' not in result.tolvaml
    notes = [re.sub(r"'ppt-\d+'", "'ppt-N'", w) for w in result.warnings]
    assert notes == [
        "slide 2: omitted unmanaged shape 'ppt-N'; only tolva: ids are projected",
        "slide 2: omitted from TolvaML because it has no managed tolva: shapes",
    ]


def test_unmanaged_pictures_are_skipped_by_the_importer_with_the_slide_prefix(two_slides):
    from PIL import Image

    def add_picture(prs):
        image = io.BytesIO()
        Image.new("RGB", (4, 4), "red").save(image, "PNG")
        image.seek(0)
        prs.slides[0].shapes.add_picture(image, Pt(300), Pt(300)).name = "Photo"

    result = tolva.inspect(edited(two_slides, add_picture))
    assert result.warnings == [
        "slide 1: skipped unmanaged picture shape 'Photo' (only tolva: images are projected)"
    ]
    assert result.slide_count == 2


def unmanage_all(prs):
    for s in prs.slides:
        for shape in s.shapes:
            shape.name = "Box"


def break_slides(members):
    return [(n, b"<broken" if re.fullmatch(r"ppt/slides/slide\d+\.xml", n) else d)
            for n, d in members]


@pytest.mark.parametrize(
    ("make", "message"),
    [
        (lambda p: edited(p, unmanage_all), NO_MANAGED),
        (lambda p: rezipped(p, break_slides), NO_MANAGED),
        (
            lambda p: rezipped(p, lambda m: m + [("ppt/tolva/source.xml", b"<document/>")]),
            "PPTX contains an embedded TolvaML authoring part; TolvaML v1 persists only native "
            "PPTX shapes",
        ),
        (
            lambda p: rezipped(p, lambda m: [
                (n, d) for n, d in m
                if not n.startswith("ppt/slides/") and n != "ppt/_rels/presentation.xml.rels"
            ]),
            "PPTX has no slides",
        ),
    ],
    ids=["all-unmanaged", "no-slide-readable", "authoring-part", "no-slides"],
)
def test_package_level_failures(two_slides, make, message):
    with pytest.raises(ValueError) as info:
        tolva.inspect(make(two_slides))
    assert info.value.args == (message,)


def test_unreadable_archive():
    with pytest.raises(ValueError, match=r"^PPTX read failed: "):
        tolva.inspect(b"PK\x03\x04 not really")


def test_snapshot_follows_the_managed_content_only(two_slides):
    first = tolva.inspect(two_slides)
    assert tolva.inspect(two_slides).snapshot == first.snapshot

    # Other members, their order and their compression play no part.
    shuffled = rezipped(two_slides, lambda m: list(reversed(m)) + [("docProps/x.xml", b"<x/>")])
    assert tolva.inspect(shuffled).snapshot == first.snapshot

    def nudge(package, emu):
        def edit(prs):
            prs.slides[1].shapes[0].left += emu

        return tolva.inspect(edited(package, edit)).snapshot

    # Within half a point of what the package's record keeps, a position is the recorded
    # one (office applications round positions into their own units); beyond, a move of a
    # hundredth of a point changes the token.
    assert nudge(two_slides, 6223) == first.snapshot
    assert nudge(two_slides, 6350 + 127) != first.snapshot
    # Without the record every hundredth counts.
    unrecorded = rezipped(two_slides, lambda m: [(n, d) for n, d in m if n != INTENT])
    assert nudge(unrecorded, 127) != tolva.inspect(unrecorded).snapshot


INTENT = "customXml/tolva-intent.xml"
RESTORED = (
    "slide 1: layout_edited '308': moved in the office application; the next create or "
    "replace lays it out again"
)
REAPPLIED = (
    "slide 1: layout_reapplied '308': the move made in the office application was undone; "
    "the layout placed it again"
)
STALE = (
    "slide 1: semantic_intent_stale: native structure or style changed; using geometry "
    "recognition"
)


ALARM = pathlib.Path(__file__).resolve().parent.parent / "examples" / "alarm-method.tolvaml"
NUDGED = (
    "slide 1: layout_nudged 'receive': geometry off canonical layout; next semantic write "
    "re-runs canonical layout"
)


def step_shape(prs, sid: str):
    return next(s for s in prs.slides[0].shapes if s.name == f"tolva:{sid}")


def move_receive(prs):
    step_shape(prs, "receive").left += Pt(30)


def move_and_retext_alarm(prs):
    shape = step_shape(prs, "308")  # the example's "Raise an alarm" step
    shape.left += Pt(20)
    shape.text_frame.paragraphs[0].runs[0].text = "Sound the alarm"


def dash_first_step(prs):
    from pptx.enum.dml import MSO_LINE_DASH_STYLE

    step_shape(prs, "302").line.dash_style = MSO_LINE_DASH_STYLE.DASH


@pytest.mark.parametrize(
    ("text", "change", "edit", "warnings"),
    [
        # Recognition already gives the markup back, so restoring adds nothing.
        (document(METHOD), move_receive, None, [NUDGED]),
        (ALARM.read_text(), move_and_retext_alarm, ("Raise an alarm", "Sound the alarm"),
         [RESTORED]),
        (ALARM.read_text(), dash_first_step, None, [STALE]),
    ],
    ids=["moved-simple", "moved-and-retexted", "restyled"],
)
def test_intent_record_restores_the_authors_markup(text, change, edit, warnings):
    created = tolva.create(text)
    assert created.warnings == []
    with zipfile.ZipFile(io.BytesIO(created.package_bytes())) as z:
        assert INTENT in z.namelist()
    package = edited(created.package_bytes(), change)
    result = tolva.inspect(package)
    assert result.warnings == warnings
    if warnings == [RESTORED]:
        # Writing the markup back lays the moved step out again, and says so.
        replaced = tolva.replace(package, result.tolvaml, result.snapshot)
        assert replaced.warnings == [REAPPLIED]
    if edit:
        assert result.tolvaml == created.tolvaml.replace(*edit)
    elif warnings == [STALE]:
        assert result.tolvaml != created.tolvaml


def test_canvas_documents_record_their_canvases_without_restoring_anything(two_slides):
    # The record keeps what a client that re-saves the package may drop; a canvas slide
    # has no markup of its own to restore, so it gives no intent warning.
    with zipfile.ZipFile(io.BytesIO(two_slides)) as z:
        assert INTENT in z.namelist()
    moved = edited(two_slides, lambda prs: setattr(prs.slides[0].shapes[0], "left", 0))
    assert not [w for w in tolva.inspect(moved).warnings if "semantic_intent" in w]
