"""Hostile and oversized inputs: every one gives a result or a clear error naming the limit it
met, within a gigabyte. Each case builds its input in a few lines and runs in a process of its
own, whose peak resident memory is read back from the kernel."""
import json
import os
import re
import selectors
import subprocess
import sys
import textwrap
import time

import pytest

GIB = 1 << 30

# Shared by every case: small builders of documents and packages.
PRELUDE = textwrap.dedent(
    """
    import io, json, struct, sys, zipfile, zlib
    import tolva

    def doc(*slides):
        return '<document version="2">' + "".join(slides) + "</document>"

    def slide(body):
        return '<slide size="letter" orientation="portrait">' + body + "</slide>"

    def grid_rects(n, columns, width=4.0, height=4.0, step=4.6):
        return "".join(
            f'<rect id="r{i}" x="{72 + (i % columns) * step:.2f}" '
            f'y="{72 + (i // columns) * step:.2f}" width="{width}" height="{height}"/>'
            for i in range(n))

    def png(width, height, rows=None):
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
        # One-bit grey: the pixels cost a bit each until a decoder expands them.
        header = struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)
        if rows is None:
            rows = zlib.compress(b"\\0" * (1 + (width + 7) // 8))  # one row, the rest missing
        return (b"\\x89PNG\\r\\n\\x1a\\n" + chunk(b"IHDR", header) + chunk(b"IDAT", rows)
                + chunk(b"IEND", b""))

    def zipped(members, method=zipfile.ZIP_DEFLATED):
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w", method) as z:
            for name, data in members:
                z.writestr(name, data)
        return out.getvalue()

    def deflated(data):
        z = zlib.compressobj(9, zlib.DEFLATED, -15)
        return z.compress(data) + z.flush()

    def raw_zip(entries):
        # (name, raw DEFLATE bytes) members, written by hand so that one compressed stream
        # can serve several members; the reader trusts neither the CRC nor the stated size.
        out, directory = b"", b""
        for name, raw in entries:
            n = name.encode()
            head = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, 0, len(raw), 0,
                               len(n), 0)
            directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, 0,
                                     len(raw), 0, len(n), 0, 0, 0, 0, 0, len(out)) + n
            out += head + n + raw
        return out + directory + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries),
                                             len(entries), len(directory), len(out), 0)

    def members(package):
        with zipfile.ZipFile(io.BytesIO(package)) as z:
            return [(n, z.read(n)) for n in z.namelist()]

    def outcome(call):
        try:
            value = call()
        except ValueError as e:
            return {"error": str(e)[:2000], "error_length": len(str(e))}
        return {"value": value}

    def report(result):
        print(json.dumps(result))
    """
)


def run_measured(body: str, timeout: float = 120):
    """Runs the case in a fresh interpreter; returns its last printed line, read as JSON, and
    the process's peak resident memory in bytes (from wait4, so it is this child's own)."""
    script = PRELUDE + textwrap.dedent(body)
    proc = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    out, err = b"", b""
    sel = selectors.DefaultSelector()
    sel.register(proc.stdout, selectors.EVENT_READ)
    sel.register(proc.stderr, selectors.EVENT_READ)
    deadline = time.monotonic() + timeout
    open_streams = 2
    while open_streams:
        left = deadline - time.monotonic()
        if left <= 0:
            proc.kill()
            os.wait4(proc.pid, 0)
            pytest.fail(f"case ran longer than {timeout} s")
        for key, _ in sel.select(left):
            chunk = os.read(key.fileobj.fileno(), 1 << 16)
            if not chunk:
                sel.unregister(key.fileobj)
                open_streams -= 1
            elif key.fileobj is proc.stdout:
                out += chunk
            else:
                err += chunk
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    assert proc.returncode == 0, err.decode()[-3000:]
    lines = out.decode().strip().splitlines()
    return json.loads(lines[-1]), usage.ru_maxrss * 1024


def within_a_gigabyte(peak: int):
    assert peak < GIB, f"peak resident memory {peak / 2**20:.0f} MiB"


# --- documents --------------------------------------------------------------------------


def test_a_million_unknown_elements_fail_with_a_short_message():
    result, peak = run_measured(
        """
        text = doc(*[slide("<blob/>" * 10_000)] * 100)
        try:
            tolva.create(text)
        except tolva.MarkupError as e:
            error, found = str(e), e.diagnostics
        report({"value": [len(error), sum("unsupported element <blob>" in d.message for d in found),
                          found[-1].message]})
        """
    )
    within_a_gigabyte(peak)
    length, listed, last = result["value"]
    assert length < 300
    assert listed == 100
    assert last == "and 999900 more diagnostics (only the first 100 are reported)"


@pytest.mark.parametrize(
    "body, message",
    [
        ("doc(*[slide('<rect id=\"a\" x=\"72\" y=\"72\" width=\"9\" height=\"9\"/>')] * 1001)",
         "document has 1001 slides; the limit is 1000 slides per document"),
        ("doc(slide(grid_rects(100_001, 300, 1, 1, 1.5)))",
         "slide 1: slide has 100001 elements; the limit is 100000 elements per slide"),
        ("'<document version=\"2\">' + ' ' * (65 << 20) + '</document>'",
         "invalid XML: document is 68157473 bytes; the limit is 67108864 bytes per XML document"),
        ("'<document version=\"2\">' + '<a b=\"\" c=\"\"/>' * 1_400_000 + '</document>'",
         "invalid XML: document has more than 3000000 nodes; the limit is 3000000 nodes per XML "
         "document"),
    ],
    ids=["slides", "elements", "bytes", "nodes"],
)
def test_document_limits_are_named(body, message):
    result, peak = run_measured(f"report(outcome(lambda: tolva.create({body})))")
    within_a_gigabyte(peak)
    # A refusal of the markup names its position and code before the message.
    assert re.sub(r"^\d+:\d+: [a-z_]+: ", "", result["error"]).startswith(message), result["error"][:300]


def test_a_hundred_thousand_rects_create_and_read_back():
    result, peak = run_measured(
        """
        r = tolva.create(doc(slide(grid_rects(100_000, 300, 1, 1, 1.5))))
        again = tolva.inspect(r.package_bytes())
        report({"value": [r.slide_count, len(r.warnings), again.tolvaml.count("<rect ")]})
        """
    )
    within_a_gigabyte(peak)
    assert result["value"] == [1, 0, 100_000]


# --- lint output that grows with pairs ---------------------------------------------------


def test_mutually_overlapping_boxes_report_a_bounded_list():
    result, peak = run_measured(
        """
        boxes = "".join(f'<rect id="b{i}" x="{100 + i * 0.1:.1f}" y="100" width="200" '
                        f'height="200"/>' for i in range(2000))
        r = tolva.create(doc(slide(boxes)))
        report({"value": r.warnings[:2] + r.warnings[-2:] + [len(r.warnings)]})
        """
    )
    within_a_gigabyte(peak)
    first, second, last_finding, note, count = result["value"]
    assert first == "slide 1: element_overlap 'b0': partially overlaps 'b1'; separate shapes or nest intentionally"
    assert second.startswith("slide 1: element_overlap 'b0': partially overlaps 'b2'")
    assert note == ("slide 1: element_overlap: 1998000 more findings not reported (at most 1000 "
                    "per code and 5000 per slide are)")
    assert count == 1001


def test_crowded_connectors_report_a_bounded_list():
    result, peak = run_measured(
        """
        lines = "".join(f'<polyline id="p{i}" points="80,{100 + i * 0.3:.1f} 500,{100 + i * 0.3:.1f}"/>'
                        for i in range(2000))
        r = tolva.create(doc(slide(lines)))
        crowding = [w for w in r.warnings if "route_crowding" in w]
        report({"value": [len(crowding), crowding[-1]]})
        """
    )
    within_a_gigabyte(peak)
    count, note = result["value"]
    assert count == 1001
    assert note.startswith("slide 1: route_crowding: ")
    assert note.endswith("more findings not reported (at most 1000 per code and 5000 per slide are)")


def test_many_connectors_route_in_bounded_memory():
    result, peak = run_measured(
        """
        # Random far ends: every path crosses the sheet and thousands of others.
        n = 5_000
        body = grid_rects(n, 100, 2, 2, 4.6)
        body += "".join(f'<connector id="c{i}" from="r{i}" to="r{(i * 7919) % n}"/>'
                        for i in range(n) if (i * 7919) % n != i)
        r = tolva.create(doc(slide(body)))
        report({"value": [r.slide_count, len(r.warnings) <= 14 * 1001]})
        """
    )
    within_a_gigabyte(peak)
    assert result["value"] == [1, True]


# --- packages ----------------------------------------------------------------------------


def test_a_slide_listed_twenty_thousand_times_is_read_once():
    result, peak = run_measured(
        """
        package = tolva.create(doc(slide('<rect id="a" x="72" y="72" width="90" height="40"/>'))).package_bytes()
        parts = dict(members(package))
        pres = parts["ppt/presentation.xml"].decode()
        start = pres.index("<p:sldId ")
        end = pres.index("/>", start) + 2
        pres = pres[:start] + pres[start:end] * 20_000 + pres[end:]
        parts["ppt/presentation.xml"] = pres.encode()
        r = tolva.inspect(zipped(parts.items()))
        report({"value": [r.tolvaml.count("<slide "), [w for w in r.warnings if "listed" in w]]})
        """
    )
    within_a_gigabyte(peak)
    assert result["value"] == [1, ["slide 1: listed 20000 times; read once"]]


def test_a_page_listed_five_thousand_times_is_read_once():
    result, peak = run_measured(
        """
        package = tolva.create(doc(slide('<rect id="a" x="72" y="72" width="90" height="40"/>')),
                               format="vsdx").package_bytes()
        parts = dict(members(package))
        pages = parts["visio/pages/pages.xml"].decode()
        start = pages.index("<Page ")
        end = pages.index("</Page>", start) + len("</Page>")
        pages = pages[:start] + pages[start:end] * 5_000 + pages[end:]
        parts["visio/pages/pages.xml"] = pages.encode()
        r = tolva.inspect(zipped(parts.items()), format="vsdx")
        report({"value": [r.tolvaml.count("<slide "), [w for w in r.warnings if "listed" in w]]})
        """
    )
    within_a_gigabyte(peak)
    assert result["value"] == [1, ["page 1: listed 5000 times; read once"]]


@pytest.mark.parametrize(
    "build, message",
    [
        # Inflates past the per-member limit; the reader stops within one window of it.
        ("raw_zip([('ppt/slides/slide1.xml', deflated(b' ' * (129 << 20)))])",
         "PPTX read failed: ZIP entry 'ppt/slides/slide1.xml' exceeds the limit of 134217728 "
         "uncompressed bytes"),
        ("raw_zip([(f'ppt/media/m{i}.bin', d) for i, d in "
         "enumerate([deflated(b'\\0' * (100 << 20))] * 3)])",
         "PPTX read failed: ZIP archive exceeds the limit of 268435456 uncompressed bytes in "
         "total"),
        # Under the member limit, yet too large a document for the XML reader.
        ("zipped([(n, b'<a>' + b' ' * (80 << 20) + b'</a>' if n == 'ppt/presentation.xml' else d) "
         "for n, d in members(tolva.create(doc(slide('<rect id=\"a\" x=\"72\" y=\"72\" "
         "width=\"90\" height=\"90\"/>'))).package_bytes())])",
         "PPTX part 'ppt/presentation.xml' is 83886087 bytes; the limit is 67108864 bytes per "
         "XML document"),
    ],
    ids=["member", "archive", "xml-part"],
)
def test_archive_limits_are_named(build, message):
    result, peak = run_measured(f"report(outcome(lambda: tolva.inspect({build})))")
    within_a_gigabyte(peak)
    assert message in result["error"], result["error"][:300]


def test_overlapping_stored_members_are_refused():
    result, peak = run_measured(
        """
        data = b"x" * (8 << 20)
        one = zipped([("ppt/media/a.bin", data)], zipfile.ZIP_STORED)
        directory = one.index(b"PK\\x01\\x02")
        record = one[directory:one.index(b"PK\\x05\\x06")]
        count = 60
        end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(record) * count,
                          directory, 0)
        report(outcome(lambda: tolva.inspect(one[:directory] + record * count + end)))
        """
    )
    within_a_gigabyte(peak)
    assert result["error"].startswith("PPTX read failed: ZIP members overlap: ")


# --- pictures ----------------------------------------------------------------------------

PICTURE_SLIDE = """
def picture_result(data, dpi=144):
    r = tolva.create(doc(slide('<image id="p" x="72" y="72" width="300" height="300" '
                               'path="p.png"/>')), assets={"p.png": data})
    return len(r.render_png(1, dpi=dpi))
"""


@pytest.mark.parametrize(
    "picture",
    [
        "png(25_000, 25_000)",
        "png(50_000, 50_000)",
        # Truly decodes to 20,000 by 20,000 pixels: every row is there.
        "png(20_000, 20_000, zlib.compress(b'\\0' * ((1 + 2500) * 20_000), 9))",
    ],
    ids=["claims-25k", "claims-50k", "decodes-20k"],
)
def test_huge_pictures_are_not_decoded_at_full_size(picture):
    result, peak = run_measured(PICTURE_SLIDE + f"report({{'value': picture_result({picture})}})")
    within_a_gigabyte(peak)
    assert result["value"] > 0


def test_an_expensive_svg_picture_is_drawn_at_a_bounded_size():
    result, peak = run_measured(
        PICTURE_SLIDE
        + """
svg = ('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">'
       '<filter id="f" x="-1000%" y="-1000%" width="3000%" height="3000%">'
       '<feTurbulence baseFrequency="0.05" numOctaves="10"/><feGaussianBlur stdDeviation="40"/>'
       '</filter><rect width="100" height="100" filter="url(#f)"/></svg>').encode()
r = tolva.create(doc(slide('<image id="p" x="72" y="72" width="468" height="648" path="p.svg"/>')),
                 assets={"p.svg": svg})
report({"value": len(r.render_png(1, dpi=600))})
"""
    )
    within_a_gigabyte(peak)
    assert result["value"] > 0
