"""Visio drawings through create, inspect and replace, beside PowerPoint where they agree."""
import io
import zipfile

import pytest
from PIL import Image

import tolva

FORMATS = ["pptx", "vsdx"]


def slide(body: str) -> str:
    return f'<slide size="letter" orientation="portrait">{body}</slide>'


def document(*slides: str) -> str:
    return '<document version="2">' + "".join(slides) + "</document>"


def rect(rid: str, y: int = 72) -> str:
    return f'<rect id="{rid}" x="72" y="{y}" width="144" height="72"><text>{rid}</text></rect>'


def png(color: str) -> bytes:
    out = io.BytesIO()
    Image.new("RGB", (8, 6), color).save(out, "PNG")
    return out.getvalue()


def debug_string(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


PICTURE = '<image id="p" x="300" y="72" width="60" height="40" path="p.png"/>'
ONE = document(slide(rect("a")))
EVERY_DIALECT = document(
    slide(rect("a") + PICTURE),
    slide(
        "<number>2</number>"
        '<step id="receive">Receive a reading</step>'
        '<step id="compare">Compare the reading</step>'
    ),
    slide(
        "<number>3</number>"
        '<participant id="client">Client</participant>'
        '<participant id="server">Server</participant>'
        '<message id="ask" from="client" to="server">Ask</message>'
    ),
)


def members(package: bytes) -> dict[str, bytes]:
    with zipfile.ZipFile(io.BytesIO(package)) as z:
        return {name: z.read(name) for name in z.namelist()}


def rezipped(package: bytes, change) -> bytes:
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as target:
        for name, data in change(members(package)).items():
            target.writestr(name, data)
    return out.getvalue()


@pytest.fixture(scope="module")
def made():
    assets = {"p.png": png("red")}
    return {fmt: tolva.create(EVERY_DIALECT, assets, format=fmt) for fmt in FORMATS}


def test_create_writes_a_visio_drawing(made):
    names = members(made["vsdx"].package_bytes())
    assert {"visio/document.xml", "visio/pages/page3.xml", "customXml/tolva-intent.xml"} <= set(
        names
    )
    assert not any(n.startswith("ppt/") for n in names)
    assert b"application/vnd.ms-visio.drawing.main+xml" in names["[Content_Types].xml"]
    assert made["vsdx"].pptx_bytes() == made["vsdx"].package_bytes()


def test_both_formats_read_back_the_same_document(made):
    pptx, vsdx = made["pptx"], made["vsdx"]
    assert (vsdx.tolvaml, vsdx.warnings, vsdx.slide_count) == (pptx.tolvaml, pptx.warnings, 3)
    assert '<step id="receive">Receive a reading</step>' in vsdx.tolvaml


@pytest.mark.parametrize("fmt", FORMATS)
def test_inspect_yields_what_create_returned_and_renders_alike(made, fmt):
    created = made[fmt]
    inspected = tolva.inspect(created.package_bytes(), format=fmt)
    assert (inspected.tolvaml, inspected.snapshot, inspected.warnings) == (
        created.tolvaml,
        created.snapshot,
        created.warnings,
    )
    assert inspected.package_bytes() == created.package_bytes()
    # The picture comes back from the package itself, so both previews draw it.
    first = created.render_png(1)
    assert Image.open(io.BytesIO(first)).size == (1224, 1584)
    assert inspected.render_png(1) == first == made["pptx"].render_png(1)
    assert inspected.render_png(3, 72) == created.render_png(3, 72)


@pytest.mark.parametrize(
    ("fmt", "data", "message"),
    [
        # Bytes of no known kind keep the reader's own message.
        ("vsdx", b"\x00junk", "VSDX import: ZIP end-of-central-directory record not found"),
        # A package of the other format, or text, is named as what it is.
        ("vsdx", b"junk", "this is a text file, not a Visio drawing"),
        ("vsdx", "pptx", "this is a PowerPoint presentation, not a Visio drawing; give the format pptx"),
        ("pptx", "vsdx", "this is a Visio drawing, not a PowerPoint presentation; give the format vsdx"),
    ],
    ids=["not-an-archive", "text", "presentation-as-drawing", "drawing-as-presentation"],
)
def test_inspect_failures(made, fmt, data, message):
    if isinstance(data, str):
        data = made[data].package_bytes()
    with pytest.raises(tolva.PackageError) as info:
        tolva.inspect(data, format=fmt)
    assert str(info.value) == message


def without_shapes(page: bytes) -> bytes:
    start, end = page.index(b"<Shapes>"), page.index(b"</Shapes>") + len(b"</Shapes>")
    return page[:start] + b"<Shapes/>" + page[end:]


def test_inspect_warnings_name_pages(made):
    def change(m):
        m["visio/pages/page2.xml"] = without_shapes(m["visio/pages/page2.xml"])
        m["visio/pages/page3.xml"] = b"<PageContents"
        return m

    result = tolva.inspect(rezipped(made["vsdx"].package_bytes(), change), format="vsdx")
    assert result.slide_count == 1
    assert result.warnings[0] == (
        "page 2: omitted from TolvaML because it has no managed tolva: shapes"
    )
    assert result.warnings[1].startswith("page 3: omitted from TolvaML (VSDX import: ")
    def empty(m):
        m["visio/pages/page1.xml"] = without_shapes(m["visio/pages/page1.xml"])
        return m

    with pytest.raises(ValueError) as info:
        tolva.inspect(rezipped(tolva.create(ONE, format="vsdx").package_bytes(), empty), "vsdx")
    assert str(info.value) == "VSDX contains no managed tolva: shapes on any page"


@pytest.mark.parametrize("fmt", FORMATS)
def test_replace_is_guarded_by_the_snapshot(fmt):
    created = tolva.create(ONE, format=fmt)
    current = tolva.inspect(created.package_bytes(), format=fmt)
    for expected in ["", "wrong", created.snapshot + " "]:
        with pytest.raises(tolva.StaleSnapshotError) as info:
            tolva.replace(created.package_bytes(), "<document", expected, format=fmt)
        stale = info.value
        assert (stale.expected, stale.current, stale.tolvaml) == (
            expected, current.snapshot, current.tolvaml)
    with pytest.raises(tolva.MarkupError) as info:
        tolva.replace(created.package_bytes(), "<document", created.snapshot, format=fmt)
    assert [d.code for d in info.value.diagnostics] == ["invalid_xml"]
    moved = document(slide(rect("a", 200)))
    result = tolva.replace(created.package_bytes(), moved, created.snapshot, format=fmt)
    assert 'y="200"' in result.tolvaml
    again = tolva.inspect(result.package_bytes(), format=fmt)
    assert (again.tolvaml, again.snapshot) == (result.tolvaml, result.snapshot)


def test_replace_of_a_drawing_in_the_other_format_cannot_inspect_it(made):
    with pytest.raises(tolva.PackageError) as info:
        tolva.replace(made["pptx"].package_bytes(), ONE, made["pptx"].snapshot, format="vsdx")
    assert str(info.value) == (
        "this is a PowerPoint presentation, not a Visio drawing; give the format pptx")


def test_vsdx_replace_is_a_create_with_the_merged_assets():
    created = tolva.create(
        document(slide(rect("a") + PICTURE)), {"p.png": png("red")}, format="vsdx"
    )
    # The package's picture under its read-back path, and a new one from the caller.
    embedded = created.tolvaml.split('path="')[1].split('"')[0]
    second = PICTURE.replace('id="p"', 'id="q"').replace('y="72"', 'y="200"')
    text = created.tolvaml.replace("</slide>", second + "</slide>")
    caller = {"p.png": png("green")}
    replaced = tolva.replace(created.package_bytes(), text, created.snapshot, caller, format="vsdx")
    merged = {embedded: png("red"), **caller}
    assert replaced.package_bytes() == tolva.create(text, merged, format="vsdx").package_bytes()
    media = sorted(v for k, v in members(replaced.package_bytes()).items() if "/media/" in k)
    assert media == sorted([png("red"), png("green")])
    # A caller asset under the embedded path replaces the package's picture.
    swapped = tolva.replace(
        created.package_bytes(), created.tolvaml, created.snapshot, {embedded: png("blue")},
        format="vsdx",
    )
    assert [v for k, v in members(swapped.package_bytes()).items() if "/media/" in k] == [
        png("blue")
    ]
