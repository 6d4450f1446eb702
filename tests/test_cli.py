"""The tolva command through its installed entry point: every command, exit statuses,
standard input and output, the diagnostic format, and the PDF as poppler reads it."""
from __future__ import annotations

import io
import os
import pathlib
import re
import subprocess
import sys
import sysconfig

import pytest
from PIL import Image
from pptx import Presentation

import tolva
from office_client import pdf_info, pdf_text

ROOT = pathlib.Path(__file__).resolve().parent.parent
EXAMPLES = sorted((ROOT / "examples").glob("*.tolvaml"))
GALLERY = ROOT / "docs" / "gallery"


def tolva_command() -> str:
    for folder in (pathlib.Path(sys.executable).parent, pathlib.Path(sysconfig.get_path("scripts"))):
        if (folder / "tolva").is_file():
            return str(folder / "tolva")
    pytest.fail("the tolva command is not installed beside the interpreter")


def run(*args, stdin: bytes = b"", cwd=None) -> subprocess.CompletedProcess:
    return subprocess.run([tolva_command(), *map(str, args)], input=stdin, capture_output=True,
                          cwd=cwd, timeout=120)


def document(body: str, size: str = "letter", orientation: str = "portrait") -> str:
    return (f'<document version="2">\n<slide size="{size}" orientation="{orientation}">\n'
            f"{body}\n</slide>\n</document>\n")


def errors(done: subprocess.CompletedProcess) -> list[str]:
    return done.stderr.decode("utf-8").splitlines()


def example(name: str) -> pathlib.Path:
    return ROOT / "examples" / f"{name}.tolvaml"


# --- every command ---------------------------------------------------------------------------


def test_version_and_help():
    done = run("--version")
    assert (done.returncode, done.stdout.decode()) == (0, f"tolva {tolva_version()}\n")
    for command in ("create", "inspect", "replace", "render", "lint"):
        done = run(command, "--help")
        assert done.returncode == 0
        assert done.stdout.decode().startswith(f"usage: tolva {command} ")
    done = run()
    assert done.returncode == 2 and b"usage: tolva" in done.stderr


def tolva_version() -> str:
    from importlib import metadata
    return metadata.version("tolva")


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.stem)
def test_examples_create_both_formats_clean(tmp_path, path):
    # Lint finds nothing, both packages are written without a warning, and the PowerPoint
    # one opens in python-pptx with the figure's texts.
    done = run("lint", path)
    assert (done.returncode, done.stdout, done.stderr) == (0, b"", b"")
    for suffix in ("pptx", "vsdx"):
        out = tmp_path / f"x.{suffix}"
        done = run("create", path, "-o", out)
        assert (done.returncode, done.stderr) == (0, b""), done.stderr
        assert out.read_bytes()[:2] == b"PK"
    slide = Presentation(str(tmp_path / "x.pptx")).slides[0]
    texts = " ".join(shape.text_frame.text for shape in slide.shapes if shape.has_text_frame)
    assert re.search(r"\bFIG\. \d\b", texts)


def test_examples_methods_carry_numeric_numerals():
    for name in ("calibration-method", "alarm-method", "token-exchange"):
        result = tolva.create(example(name).read_text())
        ids = re.findall(r'<(?:step|decision|participant|message) id="([^"]+)"', result.tolvaml)
        assert ids and all(i.isdigit() and len(i) == 3 for i in ids), (name, ids)
    # The branching method has steps in both branches and after the join.
    markup = example("alarm-method").read_text()
    assert re.search(r"</decision>\s*<step ", markup)
    assert markup.count("<branch ") == 2


def test_create_format_from_flag_and_standard_streams():
    markup = example("token-exchange").read_text()
    done = run("create", "-", "-o", "-", "--format", "vsdx", stdin=markup.encode())
    assert done.returncode == 0
    assert done.stdout == tolva.create(markup, format="vsdx").package_bytes()
    # Standard output without --format is a presentation.
    done = run("create", "-", "-o", "-", stdin=markup.encode())
    assert done.stdout == tolva.create(markup).package_bytes()


@pytest.mark.parametrize("args, message", [
    (["create", "{ex}", "-o", "{tmp}/x.zip"],
     "tolva: cannot tell the package format of output {tmp}/x.zip from its suffix; use "
     "--format pptx or --format vsdx"),
    (["create", "{tmp}/missing.tolvaml", "-o", "{tmp}/x.pptx"],
     "tolva: cannot read {tmp}/missing.tolvaml: No such file or directory"),
    (["render", "{ex}", "-o", "{tmp}/x.gif"],
     "tolva: cannot tell the figure format of {tmp}/x.gif from its suffix; use --to png, "
     "--to svg or --to pdf"),
    # What cannot be drawn is named against the input, with the count of its slides.
    (["render", "{ex}", "-o", "{tmp}/x.png", "--slide", "2"],
     "{ex}: error: slide 2 does not exist: the drawing has 1 slide"),
    (["render", "{ex}", "-o", "{tmp}/x.png", "--dpi", "601"],
     "{ex}: error: PNG render DPI must not exceed 600"),
    (["render", "{ex}", "-o", "{tmp}/x.svg", "--dpi", "72"], "tolva: --dpi applies to png only"),
    (["render", "{ex}", "-o", "{tmp}/x.pdf", "--slide", "1"],
     "tolva: --slide applies to png and svg; a PDF holds every slide"),
    (["create", "{ex}", "-o", "{tmp}/x.pptx", "--asset", "images/a.png"],
     "tolva: --asset takes NAME=PATH, not 'images/a.png'"),
    (["create", "{ex}", "-o", "{tmp}/x.pptx", "--assets", "{tmp}/nowhere"],
     "tolva: --assets {tmp}/nowhere is not a folder"),
])
def test_usage_errors_exit_2_and_write_nothing(tmp_path, args, message):
    ex = str(example("alarm-method"))
    done = run(*(a.format(ex=ex, tmp=tmp_path) for a in args))
    assert (done.returncode, errors(done), done.stdout) == (
        2, [message.format(tmp=tmp_path, ex=ex)], b"")
    assert not any(tmp_path.glob("x.*"))


def test_unreadable_text_exits_2(tmp_path):
    bad = tmp_path / "latin1.tolvaml"
    data = document("<step id='1'>Gr\xf6\xdfe</step>").encode("latin-1")
    bad.write_bytes(data)
    done = run("lint", bad)
    assert done.returncode == 2
    assert errors(done) == [f"tolva: {bad} is not UTF-8 text: invalid start byte at byte "
                            f"{data.index(0xf6)}"]


def test_inspect_prints_markup_snapshot_and_warnings(tmp_path):
    package = tmp_path / "alarm.vsdx"
    assert run("create", example("alarm-method"), "-o", package).returncode == 0
    expected = tolva.inspect(package.read_bytes(), format="vsdx")
    done = run("inspect", package)
    assert done.returncode == 0
    assert done.stdout.decode() == expected.tolvaml
    assert errors(done) == [f"snapshot: {expected.snapshot}"]
    # From standard input the format comes from --format; -o writes the markup to a file.
    out = tmp_path / "back.tolvaml"
    done = run("inspect", "-", "--format", "vsdx", "-o", out, stdin=package.read_bytes())
    assert (done.returncode, done.stdout) == (0, b"")
    assert out.read_text() == expected.tolvaml
    # Not a package: what it is instead, exit 1.
    done = run("inspect", "-", stdin=b"not a zip")
    assert (done.returncode, errors(done)) == (
        1, ["<stdin>: error: this is a text file, not a PowerPoint presentation"])


def test_replace_under_the_snapshot_guard(tmp_path):
    package = tmp_path / "method.pptx"
    assert run("create", example("calibration-method"), "-o", package).returncode == 0
    looked = run("inspect", package)
    snapshot = errors(looked)[0].removeprefix("snapshot: ")
    new = tmp_path / "new.tolvaml"
    new.write_text(looked.stdout.decode().replace("Record the raw reading", "Read the sensor"))
    out = tmp_path / "out.pptx"
    done = run("replace", package, out, "--markup", new, "--snapshot", snapshot)
    assert done.returncode == 0, done.stderr
    current = tolva.inspect(out.read_bytes())
    assert "Read the sensor of the sensor" in current.tolvaml
    assert errors(done) == [f"snapshot: {current.snapshot}"]
    # The old snapshot no longer matches the rewritten package.
    done = run("replace", out, tmp_path / "again.pptx", "--markup", new, "--snapshot", snapshot)
    assert done.returncode == 1
    assert errors(done) == [f"{out}: error: changed since snapshot {snapshot}; its snapshot is "
                            f"now {current.snapshot}: inspect it again, merge your change and "
                            "replace with the new snapshot"]
    assert not (tmp_path / "again.pptx").exists()


def test_replace_keeps_the_pictures_the_package_holds(tmp_path):
    # Inspect names a package's pictures by digest; they are not files beside the markup.
    package = tmp_path / "canvas.pptx"
    assert run("create", example("sensor-assembly"), "-o", package).returncode == 0
    looked = run("inspect", package, "-o", tmp_path / "back.tolvaml")
    assert 'path="tolva-embedded/' in (tmp_path / "back.tolvaml").read_text()
    snapshot = errors(looked)[0].removeprefix("snapshot: ")
    out = tmp_path / "out.pptx"
    done = run("replace", package, out, "--markup", tmp_path / "back.tolvaml",
               "--snapshot", snapshot)
    assert done.returncode == 0, done.stderr
    assert tolva.inspect(out.read_bytes()).snapshot == snapshot


# --- lint and the diagnostic format ----------------------------------------------------------

OVERLAP = document(
    '<rect id="a" x="100" y="100" width="100" height="50"/>\n'
    '<rect id="b" x="150" y="120" width="100" height="50"/>')
MARGIN = document('<rect id="a" x="300" y="300" width="100" height="50"/>\n'
                  '<rect id="b" x="350" y="320" width="100" height="50"/>\n'
                  '  <rect id="edge" x="60" y="100" width="100" height="50"/>')


@pytest.mark.parametrize("text, status, lines", [
    (OVERLAP, 0, ["{f}:3:1: element_overlap: partially overlaps 'b'; separate shapes or nest "
                  "intentionally"]),
    (MARGIN, 1, ['{f}:5:3: margin_overflow: extends outside the 72pt margin (keep content inside '
                 '72..540 x, 72..720 y) | fix: x="72" y="100" width="100" height="50"',
                 "{f}:3:1: element_overlap: partially overlaps 'b'; separate shapes or nest "
                 "intentionally"]),
    # A waived element's blocking finding is a warning: lint passes.
    (MARGIN.replace('height="50"/>\n  <rect', 'height="50"/>\n  <rect lint="warn"'), 0,
     ['{f}:5:3: margin_overflow: extends outside the 72pt margin (keep content inside '
      '72..540 x, 72..720 y) | fix: x="72" y="100" width="100" height="50" | waived by '
      'lint="warn"',
      "{f}:3:1: element_overlap: partially overlaps 'b'; separate shapes or nest "
      "intentionally"]),
    ("<document version='2'>\n<slide size='letter'>\n<rect id='a'/></document>", 1,
     ["{f}:3:17: invalid_xml: invalid XML: mismatched tag | fix: Check closing tags, quoted "
      "attributes, and escaped text (use &amp; for &)."]),
    (document('<rect id="a" x="100" y="100" width="100"/>'), 1,
     ["{f}:3:1: missing_required: slide 1: rect 'a' requires x, y, width, and height"]),
])
def test_lint_prints_every_problem_gcc_style(tmp_path, text, status, lines):
    path = tmp_path / "figure.tolvaml"
    path.write_text(text)
    done = run("lint", path)
    assert (done.returncode, done.stderr) == (status, b"")
    assert sorted(done.stdout.decode().splitlines()) == sorted(line.format(f=path) for line in lines)
    # The same from standard input, named as a compiler names it.
    done = run("lint", "-", stdin=text.encode())
    assert sorted(done.stdout.decode().splitlines()) == sorted(
        line.format(f="<stdin>") for line in lines)


def test_create_failure_points_at_the_markup(tmp_path):
    path = tmp_path / "figure.tolvaml"
    path.write_text(MARGIN)
    done = run("create", path, "-o", tmp_path / "x.pptx")
    # Only what blocks; the warning would not have stopped the create.
    assert (done.returncode, errors(done)) == (1, [
        f'{path}:5:3: margin_overflow: extends outside the 72pt margin (keep content inside '
        f'72..540 x, 72..720 y) | fix: x="72" y="100" width="100" height="50"'])
    assert not (tmp_path / "x.pptx").exists()


def test_create_prints_warnings():
    done = run("create", "-", "-o", "-", stdin=OVERLAP.encode())
    assert done.returncode == 0
    assert errors(done) == ["warning: slide 1: element_overlap 'a': partially overlaps 'b'; "
                            "separate shapes or nest intentionally"]


# --- figures -------------------------------------------------------------------------------


def pixels(png: bytes) -> Image.Image:
    return Image.open(io.BytesIO(png)).convert("RGBA")


def test_render_png_clean_or_with_overlay(tmp_path):
    clean, marked = tmp_path / "clean.png", tmp_path / "marked.png"
    assert run("render", example("alarm-method"), "-o", clean, "--dpi", "72").returncode == 0
    assert run("render", example("alarm-method"), "-o", marked, "--dpi", "72",
               "--overlay").returncode == 0
    result = tolva.create(example("alarm-method").read_text())
    assert marked.read_bytes() == result.render_png(1, 72)
    assert clean.read_bytes() == result.render_png(1, 72, overlay=False)
    # The corner outside the margin holds grid lines, a column letter and a row number in
    # the preview, and nothing on the clean figure.
    corner = (0, 0, 60, 60)
    assert pixels(clean.read_bytes()).size == (612, 792)
    assert pixels(clean.read_bytes()).crop(corner).getcolors() == [(3600, (255, 255, 255, 255))]
    assert len(pixels(marked.read_bytes()).crop(corner).getcolors()) > 1


def test_render_svg_from_a_package(tmp_path):
    package = tmp_path / "x.vsdx"
    assert run("create", example("token-exchange"), "-o", package).returncode == 0
    done = run("render", package, "-o", "-", "--to", "svg")
    assert done.returncode == 0
    svg = done.stdout.decode()
    assert svg == tolva.inspect(package.read_bytes(), format="vsdx").render_svg(1, overlay=False)
    assert svg.startswith('<svg xmlns="http://www.w3.org/2000/svg" width="612" height="792" '
                          'viewBox="0 0 612 792" font-family="Liberation Sans Narrow, Arial '
                          'Narrow, sans-serif">')
    assert ">Call with the token</text>" in svg and "#e0e0e0" not in svg
    # The two replies are dashed lines with open heads, wrapped labels come line by line.
    assert svg.count('stroke-dasharray="4 3"/>') == 2
    assert ">Request an access</text>" in svg and ">token</text>" in svg


def test_pictures_come_from_the_markup_folder_or_the_options(tmp_path):
    path = example("sensor-assembly")
    found = run("render", path, "-o", "-", "--to", "png", "--dpi", "36")
    given = run("render", "-", "-o", "-", "--to", "png", "--dpi", "36", "--asset",
                f"images/sensor.png={ROOT / 'examples/images/sensor.png'}", stdin=path.read_bytes())
    assert found.returncode == given.returncode == 0
    assert found.stdout == given.stdout
    # Looked up elsewhere, the picture is missing: said at its <image>, with the folder.
    missing = run("render", path, "-o", "-", "--to", "png", "--assets", tmp_path)
    assert (missing.returncode, missing.stdout) == (1, b"")
    line = next(n for n, text in enumerate(path.read_text().splitlines(), 1) if "<image" in text)
    column = path.read_text().splitlines()[line - 1].index("<image") + 1
    assert errors(missing) == [f'{path}:{line}:{column}: missing_picture: picture '
                               f'"images/sensor.png" was not found (looked in {tmp_path})']


# --- PDF as a real reader sees it ----------------------------------------------------------


@pytest.mark.parametrize("path", EXAMPLES, ids=lambda p: p.stem)
def test_pdf_of_each_example(tmp_path, path):
    out = tmp_path / "x.pdf"
    assert run("render", path, "-o", out).returncode == 0
    info = pdf_info(out.read_bytes())
    assert info["Pages"] == "1"
    assert info["Page 1 size"] == "612 x 792 pts (letter)"
    text = " ".join(pdf_text(out.read_bytes()).split())
    markup = path.read_text()
    written = re.findall(r'(?:id="(\d+)"|>([^<>]*[A-Za-z][^<>]*)</(?:step|prompt|participant|'
                         r'message|text)>|<number>(\d+)</number>)', markup)
    for numeral, element_text, figure in written:
        # Texts as written, numerals, the figure label: each word present, and the words of
        # one text in order (wrapped lines may have other text beside them).
        expected = (numeral or element_text or f"FIG. {figure}").split()
        page_words = iter(text.split())
        assert all(word in page_words for word in expected), expected
    # Clean sheets carry no element ids; the overlay prints them (and the grid's letters).
    assert "figurenumber" not in text
    done = run("render", path, "-o", "-", "--to", "pdf", "--overlay")
    assert "figurenumber" in pdf_text(done.stdout)


def test_pdf_pages_follow_the_paper_and_are_byte_stable(tmp_path):
    sheets = "".join(
        f'<slide size="a4" orientation="landscape"><number>{n}</number>'
        f'<text id="t{n}" x="100" y="100">Sheet {n} of 2</text>'
        f'<text id="u{n}" x="100" y="200">α</text></slide>' for n in (1, 2))
    markup = f'<document version="2">{sheets}</document>'
    first = run("render", "-", "-o", "-", "--to", "pdf", stdin=markup.encode())
    second = run("render", "-", "-o", "-", "--to", "pdf", stdin=markup.encode())
    assert first.returncode == 0 and first.stdout == second.stdout
    info = pdf_info(first.stdout)
    assert (info["Pages"], info["Page 1 size"], info["Page 2 size"]) == (
        "2", "841.89 x 595.276 pts (A4)", "841.89 x 595.276 pts (A4)")
    assert "Sheet 1 of 2" in pdf_text(first.stdout, page=1)
    assert "Sheet 2 of 2" in pdf_text(first.stdout, page=2)
    # Text beyond the Latin subset is embedded and extractable too.
    assert "α" in pdf_text(first.stdout, page=2)
    assert tolva.create(markup).render_pdf() == first.stdout


# --- the README gallery --------------------------------------------------------------------


def test_gallery_shows_what_the_demo_draws():
    # Regenerate with scripts/gallery.sh when the examples or the drawing change.
    assert sorted(p.stem for p in GALLERY.glob("*.png")) == [p.stem for p in EXAMPLES]
    for path in EXAMPLES:
        done = run("render", path, "-o", "-", "--to", "png")
        assert done.returncode == 0
        drawn = pixels(done.stdout)
        stored = pixels((GALLERY / f"{path.stem}.png").read_bytes())
        assert drawn.size == stored.size and drawn.tobytes() == stored.tobytes(), (
            f"docs/gallery/{path.stem}.png is stale; run scripts/gallery.sh")
    readme = (ROOT / "README.md").read_text()
    for path in EXAMPLES:
        assert f"docs/gallery/{path.stem}.png" in readme
