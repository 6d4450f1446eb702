"""Times the Python calls on the reference document, side by side with python-pptx.

Run by `make bench` (or `python3 bench/bench.py [--quick]`), never by the tests. Each call
runs in rounds, interleaved with the other calls so that a burst of load on a shared machine
touches all of them alike; the figures are medians. Each call is timed twice: repeated as a
drafting tool repeats it (same inputs, so the memo of recent results answers it; inspect and
replace of a package tolva just returned; the preview of a slide drawn before) and fresh,
with every memo off so that every call runs the whole pipeline, as a process's first call
does. The rows "edited text" change one figure each call, as a drafter typing would, and
"new document" all three; they run with the memos on, which then keep only the work on the
figures that did not change. python-pptx writes the same shapes that tolva's
package holds (same kinds, places and texts, read from that package beforehand), with no
layout, lint or read-back. The last lines compare two threads creating documents with one,
fresh.
"""
from __future__ import annotations

import argparse
import io
import itertools
import os
import pathlib
import statistics
import sys
import threading
import time

import tolva

ROOT = pathlib.Path(__file__).resolve().parent.parent
REFERENCE = ROOT / "bench" / "reference.tolvaml"


def python_pptx_writer(package: bytes):
    """Returns a function that writes tolva's shapes of `package` with python-pptx."""
    from pptx import Presentation
    from pptx.enum.shapes import MSO_CONNECTOR, MSO_SHAPE, MSO_SHAPE_TYPE

    source = Presentation(io.BytesIO(package))
    width, height = source.slide_width, source.slide_height
    plan = []
    for slide in source.slides:
        shapes = []
        for shape in slide.shapes:
            text = shape.text_frame.text if shape.has_text_frame else ""
            box = (shape.left, shape.top, max(shape.width, 1), max(shape.height, 1))
            shapes.append((shape.shape_type, box, text))
        plan.append(shapes)

    def write() -> bytes:
        prs = Presentation()
        prs.slide_width, prs.slide_height = width, height
        layout = prs.slide_layouts[6]
        for shapes in plan:
            slide = prs.slides.add_slide(layout)
            tree = slide.shapes
            for kind, (x, y, w, h), text in shapes:
                if kind == MSO_SHAPE_TYPE.TEXT_BOX:
                    shape = tree.add_textbox(x, y, w, h)
                elif kind == MSO_SHAPE_TYPE.FREEFORM:
                    builder = tree.build_freeform(x, y)
                    builder.add_line_segments([(x + w, y), (x + w, y + h)], close=False)
                    shape = builder.convert_to_shape()
                elif kind == MSO_SHAPE_TYPE.LINE:
                    shape = tree.add_connector(MSO_CONNECTOR.STRAIGHT, x, y, x + w, y + h)
                else:
                    shape = tree.add_shape(MSO_SHAPE.RECTANGLE, x, y, w, h)
                if text:
                    shape.text_frame.text = text
        out = io.BytesIO()
        prs.save(out)
        return out.getvalue()

    return write


def measure(cases: dict, rounds: int, batch: int) -> dict[str, tuple[float, float]]:
    """Median seconds per call of each case, wall clock and this thread's CPU time, from
    `rounds` interleaved batches. On a loaded machine the CPU time is the steadier figure."""
    walls: dict[str, list[float]] = {name: [] for name in cases}
    cpus: dict[str, list[float]] = {name: [] for name in cases}
    for _ in range(rounds):
        for name, call in cases.items():
            start, cpu = time.perf_counter(), time.thread_time()
            for _ in range(batch):
                call()
            walls[name].append((time.perf_counter() - start) / batch)
            cpus[name].append((time.thread_time() - cpu) / batch)
    return {
        name: (statistics.median(walls[name]), statistics.median(cpus[name])) for name in cases
    }


def threaded_rate(call, threads: int, seconds: float) -> float:
    """Calls per second made by `threads` threads running `call` for about `seconds`."""
    counts = [0] * threads
    stop = time.perf_counter() + seconds
    barrier = threading.Barrier(threads + 1)

    def worker(index: int) -> None:
        barrier.wait()
        while time.perf_counter() < stop:
            call()
            counts[index] += 1

    pool = [threading.Thread(target=worker, args=(i,)) for i in range(threads)]
    for thread in pool:
        thread.start()
    start = time.perf_counter()
    barrier.wait()
    for thread in pool:
        thread.join()
    return sum(counts) / (time.perf_counter() - start)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="fewer rounds, for a smoke run")
    args = parser.parse_args(argv)
    rounds, scale = (7, 0.2) if args.quick else (31, 1.0)

    text = REFERENCE.read_text(encoding="utf-8")
    created = tolva.create(text)
    package = created.package_bytes()
    snapshot = created.snapshot
    drawing = tolva.create(text, format="vsdx").package_bytes()
    edits = itertools.count()

    def edited() -> str:
        # A step of the first figure reworded, as a drafter typing would: markup no earlier
        # call had, one slide changed and the other two as before.
        assert "Log the reading" in text
        return text.replace("Log the reading", f"Log reading {next(edits)}")

    def renewed() -> str:
        # Every figure changed: a document no earlier call had.
        n = next(edits)
        out = text
        for old in ("Log the reading", "Gateway", "Antenna"):
            assert old in out
            out = out.replace(old, f"{old} {n}")
        return out

    cases = {
        "create": lambda: tolva.create(text),
        "create, edited text": lambda: tolva.create(edited()),
        "create, new document": lambda: tolva.create(renewed()),
        "inspect": lambda: tolva.inspect(package),
        "replace": lambda: tolva.replace(package, text, snapshot),
        "replace, edited text": lambda: tolva.replace(package, edited(), snapshot),
        "create vsdx": lambda: tolva.create(text, format="vsdx"),
        "inspect vsdx": lambda: tolva.inspect(drawing, format="vsdx"),
        "render_png 72 dpi": lambda: created.render_png(1, 72),
        "render_png 144 dpi": lambda: created.render_png(1, 144),
    }
    try:
        cases["python-pptx"] = python_pptx_writer(package)
    except ImportError:
        print("python-pptx is not installed: no comparison", file=sys.stderr)
    for call in cases.values():  # warm caches and lazy tables
        call()
    batch = max(1, int(5 * scale))
    repeated = measure(cases, rounds, batch)
    memo = tolva._core._set_memo(False)
    try:
        fresh = measure(cases, rounds, batch)
        create = cases["create"]
        one = threaded_rate(create, 1, 2.0 * scale)
        two = threaded_rate(create, 2, 2.0 * scale)
    finally:
        tolva._core._set_memo(memo)

    reference = fresh.get("python-pptx")
    print(f"reference document: {REFERENCE.relative_to(ROOT)}, {created.slide_count} slides, "
          f"package {len(package):,} bytes; medians of {rounds} rounds, load average "
          f"{os.getloadavg()[0]:.1f}")
    print(f"  {'':20} {'repeated call':>21}   {'fresh call':>21}")
    print(f"  {'call':20} {'wall ms':>9} {'cpu ms':>9}   {'wall ms':>9} {'cpu ms':>9}"
          f"   python-pptx / this (cpu: repeated, fresh)")
    for name in cases:
        (r_wall, r_cpu), (f_wall, f_cpu) = repeated[name], fresh[name]
        ratio = f"   {reference[1] / r_cpu:7.1f} {reference[1] / f_cpu:7.1f}" if reference else ""
        print(f"  {name:20} {r_wall * 1000:9.3f} {r_cpu * 1000:9.3f}   "
              f"{f_wall * 1000:9.3f} {f_cpu * 1000:9.3f}{ratio}")
    print(f"create in threads (fresh): 1 thread {one:,.0f}/s, 2 threads {two:,.0f}/s, "
          f"ratio {two / one:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
