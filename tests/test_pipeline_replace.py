"""Replacing the content of PowerPoint packages under the snapshot guard."""
import io
import re

import pytest
from PIL import Image
from pptx import Presentation
from pptx.util import Pt

import tolva


def slide(body: str, size: str = "letter", orientation: str = "portrait") -> str:
    return f'<slide size="{size}" orientation="{orientation}">{body}</slide>'


def document(*slides: str) -> str:
    return '<document version="2">' + "".join(slides) + "</document>"


def rect(rid: str, y: int = 72) -> str:
    return f'<rect id="{rid}" x="72" y="{y}" width="144" height="72"><text>{rid}</text></rect>'


def png(color: str) -> bytes:
    out = io.BytesIO()
    Image.new("RGB", (8, 6), color).save(out, "PNG")
    return out.getvalue()


def debug_string(text: str) -> str:
    escaped = (
        text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
        .replace("\r", "\\r").replace("\t", "\\t")
    )
    return f'"{escaped}"'


ONE = document(slide(rect("a")))
PICTURE = '<image id="p" x="300" y="72" width="60" height="40" path="p.png"/>'


@pytest.fixture(scope="module")
def created():
    return tolva.create(ONE)


def replace_error(*args, **kwargs) -> tolva.Error:
    with pytest.raises(tolva.Error) as info:
        tolva.replace(*args, **kwargs)
    return info.value


def test_replace_with_the_inspected_snapshot(created):
    current = tolva.inspect(created.package_bytes())
    moved = document(slide(rect("a", 200)))
    result = tolva.replace(created.package_bytes(), moved, current.snapshot)
    assert 'y="200"' in result.tolvaml
    assert result.snapshot != created.snapshot
    again = tolva.inspect(result.package_bytes())
    assert (again.tolvaml, again.snapshot) == (result.tolvaml, result.snapshot)
    # A result's snapshot guards the next replace.
    tolva.replace(result.package_bytes(), ONE, result.snapshot)


@pytest.mark.parametrize("expected", ["", "wrong", "0123456789ab", "snapshot\t"])
def test_any_other_snapshot_is_stale_and_shows_the_current_record(created, expected):
    current = tolva.inspect(created.package_bytes())
    stale = replace_error(created.package_bytes(), ONE, expected)
    assert type(stale) is tolva.StaleSnapshotError
    assert (stale.expected, stale.current, stale.tolvaml) == (
        expected, current.snapshot, current.tolvaml)
    # A sentence a person reads, however large the package.
    assert str(stale) == (
        f"the package changed since snapshot {expected}; its snapshot is now "
        f"{current.snapshot}: merge your change into its current markup and replace with the "
        "new snapshot")


def test_the_guard_runs_before_the_new_markup_is_read(created):
    snapshot = created.snapshot
    assert type(replace_error(created.package_bytes(), "<document", "stale")) is (
        tolva.StaleSnapshotError)
    refused = replace_error(created.package_bytes(), "<document", snapshot)
    assert [d.code for d in refused.diagnostics] == ["invalid_xml"]


@pytest.mark.parametrize(
    ("data", "text", "kind", "message"),
    [
        (b"not a package", ONE, tolva.PackageError,
         "this is a text file, not a PowerPoint presentation"),
        (b"PK\x03\x04broken", ONE, tolva.PackageError,
         "PPTX read failed: ZIP end-of-central-directory record not found"),
        (
            None,
            document(slide('<rect id="base" x="-5" y="100" width="100" height="50"/>')),
            tolva.MarkupError,
            '1:67: page_overflow: extends outside the page | fix: x="72" y="100" width="100" '
            'height="50"',
        ),
        (
            None,
            document(slide(PICTURE)),
            tolva.MarkupError,
            '1:67: missing_picture: image asset bytes were not supplied for path "p.png" | fix: '
            "give the picture's bytes in assets under the path the image names",
        ),
    ],
    ids=["text", "unreadable", "blocking-lint", "missing-asset"],
)
def test_failures_by_stage(created, data, text, kind, message):
    data = data or created.package_bytes()
    refused = replace_error(data, text, created.snapshot)
    assert (type(refused), str(refused)) == (kind, message)


def picture_blob(package: bytes) -> bytes:
    shapes = Presentation(io.BytesIO(package)).slides[0].shapes
    return next(s for s in shapes if s.name == "tolva:p").image.blob


def test_images_of_the_package_are_working_assets_and_the_callers_win():
    old, new = png("red"), png("green")
    created = tolva.create(document(slide(rect("a") + PICTURE)), {"p.png": old})
    # Read back, the picture is named by its embedded path, which the new markup may keep.
    path = re.search(r'path="([^"]+)"', created.tolvaml).group(1)
    assert path.startswith("tolva-embedded/")
    moved = created.tolvaml.replace('y="72" width="144"', 'y="200" width="144"')
    kept = tolva.replace(created.package_bytes(), moved, created.snapshot)
    assert 'y="200"' in kept.tolvaml
    assert picture_blob(kept.package_bytes()) == old
    swapped = tolva.replace(created.package_bytes(), moved, created.snapshot, {path: new})
    assert picture_blob(swapped.package_bytes()) == new


def with_foreign_shape(package: bytes) -> bytes:
    prs = Presentation(io.BytesIO(package))
    prs.slides[0].shapes.add_shape(1, Pt(300), Pt(500), Pt(50), Pt(50)).name = "Note"
    out = io.BytesIO()
    prs.save(out)
    return out.getvalue()


def shape_names(package: bytes) -> list[list[str]]:
    return [[s.name for s in sl.shapes] for sl in Presentation(io.BytesIO(package)).slides]


@pytest.mark.parametrize(
    ("text", "names"),
    [
        # Every managed slide is edited in place; the foreign shape stays below the new ones.
        (document(slide(rect("b"))), [["Note", "tolva:b"]]),
        (document(slide(rect("b")), slide(rect("c"))), [["Note", "tolva:b"], ["tolva:c"]]),
        (document(slide(rect("b"), size="a4")), [["Note", "tolva:b"]]),
    ],
    ids=["in-place", "two-slides", "other-paper"],
)
def test_in_place_edit_or_fresh_package(created, text, names):
    package = with_foreign_shape(created.package_bytes())
    snapshot = tolva.inspect(package).snapshot
    result = tolva.replace(package, text, snapshot)
    assert shape_names(result.package_bytes()) == names
    assert result.slide_count == len(names)
    again = tolva.inspect(result.package_bytes())
    assert (again.tolvaml, again.snapshot, again.warnings) == (
        result.tolvaml,
        result.snapshot,
        result.warnings,
    )
