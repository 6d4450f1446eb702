"""LibreOffice and poppler as real clients of what tolva writes.

Every call runs one headless soffice at a time (a lock shared by all processes on the
machine), with a private profile directory and a timeout, so tests never depend on a
user's LibreOffice set-up and never hang. With CI=true a missing client fails the test
instead of skipping it.
"""
from __future__ import annotations

import contextlib
import fcntl
import io
import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import textwrap

import pytest
from PIL import Image, ImageChops, ImageFilter

LOCK_PATH = pathlib.Path(tempfile.gettempdir()) / "tolva-soffice.lock"
# UNO's Python bindings come with Debian's interpreter, not with the one running the tests.
UNO_PYTHON = "/usr/bin/python3"
# Filters by file suffix for saving a document back in the format it was read from.
SAVE_FILTERS = {".pptx": "Impress MS PowerPoint 2007 XML", ".odg": "draw8", ".odp": "impress8"}


def _missing(what: str):
    if os.environ.get("CI") == "true":
        pytest.fail(f"{what} is required in CI but not installed")
    pytest.skip(f"{what} not installed")


def require_soffice() -> str:
    path = shutil.which("soffice")
    if path is None:
        _missing("LibreOffice (soffice)")
    return path


def require_poppler() -> None:
    for tool in ("pdftoppm", "pdfinfo", "pdftotext"):
        if shutil.which(tool) is None:
            _missing(f"poppler ({tool})")


def require_uno() -> None:
    require_soffice()
    probe = subprocess.run([UNO_PYTHON, "-c", "import uno"], capture_output=True)
    if probe.returncode != 0:
        _missing("python3-uno")


@contextlib.contextmanager
def _one_at_a_time():
    LOCK_PATH.touch(exist_ok=True)
    with open(LOCK_PATH, "r+") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def _run(cmd: list[str], timeout: float, cwd: str | None = None) -> subprocess.CompletedProcess:
    # A new session lets a timeout take soffice's child processes down with it.
    proc = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            start_new_session=True)
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise AssertionError(f"timed out after {timeout} s: {' '.join(cmd)}")
    return subprocess.CompletedProcess(cmd, proc.returncode, out, err)


def _profile_arg(work: pathlib.Path) -> str:
    return f"-env:UserInstallation=file://{work / 'profile'}"


def convert(data: bytes, suffix: str, to: str, timeout: float = 180) -> bytes:
    """Opens data (a file with the given suffix) in LibreOffice and converts it.

    `to` is what soffice's --convert-to takes: "pdf", "png", or "pptx" (which re-saves a
    presentation through LibreOffice's own PowerPoint filter).
    """
    soffice = require_soffice()
    if to == "pptx":
        to = 'pptx:Impress MS PowerPoint 2007 XML'
    with tempfile.TemporaryDirectory(prefix="tolva-lo-") as tmp:
        work = pathlib.Path(tmp)
        src = work / f"in{suffix}"
        src.write_bytes(data)
        out_dir = work / "out"
        out_dir.mkdir()
        cmd = [soffice, _profile_arg(work), "--headless", "--norestore", "--nologo",
               "--convert-to", to, "--outdir", str(out_dir), str(src)]
        with _one_at_a_time():
            done = _run(cmd, timeout)
        produced = sorted(out_dir.iterdir())
        if done.returncode != 0 or len(produced) != 1:
            raise AssertionError(
                f"soffice --convert-to {to} failed ({done.returncode}): "
                f"{done.stderr.decode(errors='replace')}{done.stdout.decode(errors='replace')}")
        return produced[0].read_bytes()


_UNO_DRIVER = textwrap.dedent('''
    import json, os, sys, time, uno
    from com.sun.star.beans import PropertyValue

    def prop(name, value):
        p = PropertyValue(); p.Name = name; p.Value = value; return p

    pipe, src, dst, filt, script_path = sys.argv[1:6]
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext(
        "com.sun.star.bridge.UnoUrlResolver", local)
    for _ in range(600):
        try:
            ctx = resolver.resolve(f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
            break
        except Exception:
            time.sleep(0.1)
    else:
        sys.exit("could not reach soffice")
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(src), "_blank", 0,
                                       (prop("Hidden", True),))
    result = {}
    exec(open(script_path).read(), {"doc": doc, "uno": uno, "result": result, "ctx": ctx})
    if filt:
        doc.storeToURL(uno.systemPathToFileUrl(dst), (prop("FilterName", filt),))
    doc.close(True)
    print(json.dumps(result))
    try:
        desktop.terminate()
    except Exception:
        pass
''')


def uno_run(data: bytes, suffix: str, script: str, save: bool = True,
            timeout: float = 180) -> tuple[bytes | None, dict]:
    """Runs a python3-uno script against the document opened in LibreOffice.

    The script sees `doc` (the loaded document), `uno`, `ctx` and a dict `result` that comes
    back as the second value. With save, the document is stored in its own format and its
    bytes are the first value.
    """
    import json

    soffice = require_soffice()
    require_uno()
    filt = SAVE_FILTERS.get(suffix) if save else ""
    if save and filt is None:
        raise ValueError(f"LibreOffice cannot save {suffix}")
    with tempfile.TemporaryDirectory(prefix="tolva-uno-") as tmp:
        work = pathlib.Path(tmp)
        src = work / f"in{suffix}"
        src.write_bytes(data)
        dst = work / f"out{suffix}"
        (work / "script.py").write_text(script)
        (work / "driver.py").write_text(_UNO_DRIVER)
        pipe = f"tolva{os.getpid()}x{abs(hash(tmp)) % 100000}"
        with _one_at_a_time():
            office = subprocess.Popen(
                [soffice, _profile_arg(work), "--headless", "--norestore", "--nologo",
                 "--invisible", f"--accept=pipe,name={pipe};urp;"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            try:
                done = _run([UNO_PYTHON, str(work / "driver.py"), pipe, str(src), str(dst),
                             filt, str(work / "script.py")], timeout)
            finally:
                try:
                    office.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    os.killpg(office.pid, signal.SIGKILL)
                    office.wait()
        lines = done.stdout.decode().strip().splitlines()
        # The bridge can die with soffice's shutdown after the script's result was printed
        # and the document stored; only a script that did not get that far failed.
        finished = bool(lines) and (not save or dst.exists())
        if done.returncode != 0 and not finished:
            raise AssertionError(f"UNO script failed ({done.returncode}): "
                                 f"{done.stderr.decode(errors='replace')}")
        result = json.loads(lines[-1]) if lines else {}
        return (dst.read_bytes() if save else None), result


def uno_edit(data: bytes, suffix: str, script: str, timeout: float = 180) -> bytes:
    """Edits the document through LibreOffice's scripting interface as a user would, and
    returns it saved by LibreOffice in the same format."""
    saved, _ = uno_run(data, suffix, script, save=True, timeout=timeout)
    return saved


def pdf_to_png(pdf: bytes, dpi: int, page: int = 1, timeout: float = 60) -> bytes:
    """Rasterises one page of a PDF with poppler."""
    require_poppler()
    with tempfile.TemporaryDirectory(prefix="tolva-pdf-") as tmp:
        src = pathlib.Path(tmp) / "in.pdf"
        src.write_bytes(pdf)
        done = _run(["pdftoppm", "-png", "-r", str(dpi), "-f", str(page), "-l", str(page),
                     "-singlefile", str(src), str(pathlib.Path(tmp) / "page")], timeout)
        if done.returncode != 0:
            raise AssertionError(f"pdftoppm failed: {done.stderr.decode(errors='replace')}")
        return (pathlib.Path(tmp) / "page.png").read_bytes()


def _poppler(tool: str, pdf: bytes, args: list[str], timeout: float,
             to_stdout: bool = False) -> str:
    require_poppler()
    with tempfile.TemporaryDirectory(prefix="tolva-pdf-") as tmp:
        src = pathlib.Path(tmp) / "in.pdf"
        src.write_bytes(pdf)
        done = _run([tool, *args, str(src), *(["-"] if to_stdout else [])], timeout)
        if done.returncode != 0:
            raise AssertionError(f"{tool} failed: {done.stderr.decode(errors='replace')}")
        return done.stdout.decode("utf-8")


def pdf_info(pdf: bytes, timeout: float = 60) -> dict[str, str]:
    """poppler's pdfinfo fields, with the size of every page ("Page    2 size" is read as
    "Page 2 size")."""
    fields = {}
    for line in _poppler("pdfinfo", pdf, ["-f", "1", "-l", "9999"], timeout).splitlines():
        key, sep, value = line.partition(":")
        if sep:
            fields[" ".join(key.split())] = value.strip()
    return fields


def pdf_text(pdf: bytes, page: int | None = None, timeout: float = 60) -> str:
    """The text poppler extracts, in reading order; one page or all."""
    pages = ["-f", str(page), "-l", str(page)] if page else []
    return _poppler("pdftotext", pdf, [*pages, "-layout"], timeout, to_stdout=True)


def _ink(png: bytes, size: tuple[int, int] | None = None, threshold: int = 160) -> Image.Image:
    image = Image.open(io.BytesIO(png)).convert("L")
    if size is not None and image.size != size:
        image = image.resize(size)
    # Ink is anything clearly darker than paper: 255 where drawn, 0 elsewhere.
    return image.point(lambda v: 255 if v < threshold else 0)


def _inside(ink: Image.Image, near: Image.Image) -> float:
    total = ink.histogram()[255]
    if total == 0:
        return 1.0
    both = ImageChops.multiply(ink, near).histogram()[255]
    return both / total


def ink_overlap(png_a: bytes, png_b: bytes, tolerance_px: int = 3,
                threshold: int = 160) -> tuple[float, float]:
    """How much of each picture's ink lies near ink of the other (a in b, b in a).

    Antialiasing and sub-pixel placement differ between renderers, so ink counts as
    matched within tolerance_px pixels. Pictures of different sizes are compared at the
    size of the first. Ink is what is darker than threshold (0 to 255).
    """
    a = _ink(png_a, threshold=threshold)
    b = _ink(png_b, a.size, threshold)
    grow = ImageFilter.MaxFilter(2 * tolerance_px + 1)
    return _inside(a, b.filter(grow)), _inside(b, a.filter(grow))


def office_overlap(made, fmt: str, dpi: int = 72) -> tuple[float, float]:
    """How closely LibreOffice's drawing of a created package and tolva's preview of its
    first slide agree, as ink_overlap gives it (office in preview, preview in office)."""
    require_soffice()
    pdf = convert(made.package_bytes(), "." + fmt, "pdf")
    return ink_overlap(pdf_to_png(pdf, dpi), made.render_png(1, dpi, overlay=False))


def pdf_words(pdf: bytes, page: int = 1, timeout: float = 60) -> list[tuple[str, float, float, float, float]]:
    """The words poppler finds on one page of a PDF: (text, x min, y min, x max, y max) in
    points from the top-left corner, in reading order."""
    import xml.etree.ElementTree as ET

    require_poppler()
    with tempfile.TemporaryDirectory(prefix="tolva-pdf-") as tmp:
        src = pathlib.Path(tmp) / "in.pdf"
        src.write_bytes(pdf)
        out = pathlib.Path(tmp) / "words.html"
        done = _run(["pdftotext", "-bbox", "-f", str(page), "-l", str(page), str(src),
                     str(out)], timeout)
        if done.returncode != 0:
            raise AssertionError(f"pdftotext failed: {done.stderr.decode(errors='replace')}")
        words = []
        for element in ET.parse(out).iter():
            if element.tag.endswith("word"):
                words.append((element.text or "", float(element.get("xMin")),
                              float(element.get("yMin")), float(element.get("xMax")),
                              float(element.get("yMax"))))
        return words
