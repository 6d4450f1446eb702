"""Mistakes new users make, each answered by a typed error or a diagnostic at the right
line and column, in a short message that says what to fix."""
from __future__ import annotations

import io
import pathlib
import subprocess
import sys
import sysconfig
import zipfile

import pytest
from PIL import Image

import tolva

HEAD = '<document version="2">\n<slide size="letter" orientation="portrait">\n'
TAIL = "</slide>\n</document>\n"


def doc(body: str) -> str:
    return HEAD + body + TAIL


# --- every diagnostic at its element, attribute or text ------------------------------------

POSITIONS = [
    # (markup, (line, column, code) of the first problem, its fix)
    (doc("<number>2</number>\n<step id=\"202\">Read</step>\n    <setp id=\"204\">Go</setp>\n"),
     (5, 5, "unsupported_element"), ""),
    (doc("<number>2</number>\n<step id=\"202\">Read</step>\n    <step>Go</step>\n"),
     (5, 5, "missing_required"), ""),
    (doc('  <rectangle id="a" x="100" y="100" width="100" height="50"/>\n'),
     (3, 3, "unsupported_element"), ""),
    (doc('  <line id="l" points="100,100 200,200"/>\n'),
     (3, 3, "unsupported_element"), "rename to <polyline>"),
    (doc('  <line id="l" from="a" to="b"/>\n'),
     (3, 3, "unsupported_element"), "rename to <connector>"),
    # Attributes are reported where they are written, and a refused value only once.
    (HEAD.replace('size="letter"', 'size="A4"') + '<rect id="a" x="100" y="100" width="100" '
     'height="50"/>\n' + TAIL, (2, 8, "validation_error"), 'size="a4"'),
    (doc('  <rect id="a" x="100" y="100"\n        wdth="100" height="50"/>\n'),
     (4, 9, "unknown_attribute"), "rename wdth to width"),
    (doc('  <rect id="a" x="100" y="100" width="100" height="50">\n  <rect id="b"/></rect>\n'),
     (4, 3, "validation_error"), ""),
    (doc('  <rect id="a" x="100" y="100" width="100" height="50">\n  <text x="1">S</text>'
         "</rect>\n"), (4, 9, "validation_error"), ""),
    # A line break where the text is drawn on one line is refused at that element.
    (doc("<number>2</number>\n  <step id=\"202\">Read\n  the sensor</step>\n"),
     (4, 3, "line_break"),
     "join its lines with a space; line breaks are kept only in canvas <text>"),
    (doc("<number>2</number>\n<participant id=\"p\">Phone</participant>\n"
         "<participant id=\"q\">Server</participant>\n"
         "   <message id=\"m\" from=\"p\" to=\"q\">Send\nit</message>\n"),
     (6, 4, "line_break"),
     "join its lines with a space; line breaks are kept only in canvas <text>"),
    # Lint findings sit at the element they are about.
    (doc('  <rect id="a" x="100" y="100" width="100" height="50"/>\n'
         '     <rect id="edge" x="60" y="300" width="100" height="50"/>\n'),
     (4, 6, "margin_overflow"), 'x="72" y="300" width="100" height="50"'),
]


@pytest.mark.parametrize(("markup", "where", "fix"), POSITIONS)
def test_each_problem_is_placed_at_what_it_is_about(markup, where, fix):
    first = tolva.lint(markup)[0]
    assert first[:3] == where
    with pytest.raises(tolva.MarkupError) as info:
        tolva.create(markup)
    placed = info.value.diagnostics[0]
    assert (placed.line, placed.column, placed.code, placed.fix) == (*where, fix)
    assert len(str(info.value)) < 300
    # The message carries no internal notation.
    assert "TolvamlError" not in str(info.value) and "{" not in str(info.value)


def test_refused_size_is_reported_once():
    markup = HEAD.replace('size="letter"', 'size="A4"') + '<rect id="a" x="100" y="100" ' \
        'width="100" height="50"/>\n' + TAIL
    assert [p[2:4] for p in tolva.lint(markup)] == [
        ("validation_error", 'slide 1: slide size must be "letter" or "a4", found "A4" | fix: '
         'size="a4"')]


def test_a_line_break_in_a_step_is_refused_and_a_fresh_create_never_warns_about_itself():
    with pytest.raises(tolva.MarkupError):
        tolva.create(doc("<number>2</number>\n<step id=\"202\">Read\nthe sensor</step>\n"))
    created = tolva.create(doc("<number>2</number>\n<step id=\"202\">Read the sensor</step>\n"))
    assert created.warnings == []


# --- packages of the wrong kind ------------------------------------------------------------


def zipped(name: str) -> bytes:
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("[Content_Types].xml", "<Types/>")
        z.writestr(name, "<root/>")
    return out.getvalue()


def png_bytes() -> bytes:
    out = io.BytesIO()
    Image.new("RGB", (4, 4), "white").save(out, "PNG")
    return out.getvalue()


@pytest.mark.parametrize(("data", "fmt", "message"), [
    (b"", "pptx", "the file is empty, not a PowerPoint presentation"),
    (zipped("word/document.xml"), "pptx",
     "this is a Word document, not a PowerPoint presentation"),
    (zipped("xl/workbook.xml"), "vsdx", "this is an Excel workbook, not a Visio drawing"),
    (png_bytes(), "pptx", "this is a PNG image, not a PowerPoint presentation"),
    (b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(64), "pptx",
     "this is an older binary Office file (.ppt, .vsd, .doc), not a PowerPoint presentation"),
    (b"Meeting notes\n", "vsdx", "this is a text file, not a Visio drawing"),
    (doc('<rect id="a" x="100" y="100" width="100" height="50"/>').encode(), "pptx",
     "this is TolvaML markup, not a PowerPoint presentation; make a package from it with "
     "create"),
])
def test_wrong_kinds_of_file_are_named(data, fmt, message):
    with pytest.raises(tolva.PackageError) as info:
        tolva.inspect(data, fmt)
    assert info.value.args == (message,)
    with pytest.raises(tolva.PackageError) as info:
        tolva.replace(data, doc(""), "000000000000", format=fmt)
    assert info.value.args == (message,)


def test_one_hierarchy_a_caller_can_catch_apart():
    for kind in (tolva.MarkupError, tolva.StaleSnapshotError, tolva.PackageError,
                 tolva.RenderError):
        assert issubclass(kind, tolva.Error) and issubclass(kind, ValueError)
    one = tolva.create(doc('<rect id="a" x="100" y="100" width="100" height="50"/>\n'))
    with pytest.raises(tolva.StaleSnapshotError) as info:
        tolva.replace(one.package_bytes(), one.tolvaml, "deadbeef0000")
    stale = info.value
    assert (stale.expected, stale.current, stale.tolvaml) == (
        "deadbeef0000", one.snapshot, one.tolvaml)
    assert len(str(stale)) < 300
    with pytest.raises(tolva.RenderError) as info:
        one.render_png(3)
    assert info.value.args == ("slide 3 does not exist: the drawing has 1 slide",)


# --- the command line ----------------------------------------------------------------------


def tolva_command() -> str:
    for folder in (pathlib.Path(sys.executable).parent, pathlib.Path(sysconfig.get_path("scripts"))):
        if (folder / "tolva").is_file():
            return str(folder / "tolva")
    pytest.fail("the tolva command is not installed beside the interpreter")


def run(*args, cwd=None) -> subprocess.CompletedProcess:
    return subprocess.run([tolva_command(), *map(str, args)], capture_output=True, cwd=cwd,
                          timeout=120, text=True)


TWO_SLIDES = ('<document version="2">\n' + "".join(
    f'<slide size="letter" orientation="portrait">\n  <rect id="r{n}" x="100" y="100" '
    'width="100" height="50"/>\n</slide>\n' for n in (1, 2)) + "</document>\n")
MISSING = doc('  <rect id="a" x="100" y="100" width="100" height="50"/>\n'
              '  <image id="p" x="300" y="100" width="60" height="40" path="images/none.png"/>\n')


@pytest.fixture
def files(tmp_path):
    (tmp_path / "two.tolvaml").write_text(TWO_SLIDES)
    (tmp_path / "missing.tolvaml").write_text(MISSING)
    return tmp_path


def test_lint_and_create_take_several_files(files):
    done = run("lint", "two.tolvaml", "missing.tolvaml", cwd=files)
    assert (done.returncode, done.stdout.splitlines(), done.stderr) == (1, [
        f'missing.tolvaml:4:3: missing_picture: picture "images/none.png" was not found '
        f"(looked in {files})"], "")
    out = files / "out"
    out.mkdir()
    done = run("create", "two.tolvaml", "missing.tolvaml", "-o", out, cwd=files)
    assert (done.returncode, done.stderr.splitlines()) == (1, [
        f"two.tolvaml: wrote {out / 'two.pptx'}",
        f'missing.tolvaml:4:3: missing_picture: picture "images/none.png" was not found '
        f"(looked in {files})"])
    assert sorted(p.name for p in out.iterdir()) == ["two.pptx"]


@pytest.mark.parametrize(("output", "written"), [
    ("fig-{n}.png", ["fig-1.png", "fig-2.png"]),
    ("all.png", ["all-1.png", "all-2.png"]),
    ("out", ["out/two-1.png", "out/two-2.png"]),
])
def test_render_writes_every_slide_and_says_so(files, output, written):
    (files / "out").mkdir()
    done = run("render", "two.tolvaml", "-o", output, cwd=files)
    assert done.returncode == 0
    assert done.stderr.splitlines() == [
        f"two.tolvaml: wrote slide {n} of 2 to {path}" for n, path in enumerate(written, 1)]
    first, second = (Image.open(files / path) for path in written)
    assert first.size == second.size == (1224, 1584)
    # --slide picks one, under the name given.
    done = run("render", "two.tolvaml", "-o", "one.png", "--slide", "2", cwd=files)
    assert (done.returncode, done.stderr) == (0, "")
    assert (files / "one.png").read_bytes() == (files / written[1]).read_bytes()
    done = run("render", "two.tolvaml", "-o", "x.png", "--slide", "3", cwd=files)
    assert (done.returncode, done.stderr) == (
        2, "two.tolvaml: error: slide 3 does not exist: the drawing has 2 slides\n")


@pytest.mark.parametrize(("name", "data", "message"), [
    ("notes.pptx", b"", "the file is empty, not a PowerPoint presentation"),
    ("report.pptx", zipped("word/document.xml"),
     "this is a Word document, not a PowerPoint presentation"),
    ("photo.vsdx", png_bytes(), "this is a PNG image, not a Visio drawing"),
])
def test_wrong_kinds_of_file_on_the_command_line(tmp_path, name, data, message):
    (tmp_path / name).write_bytes(data)
    done = run("inspect", name, cwd=tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (1, "", f"{name}: error: {message}\n")
