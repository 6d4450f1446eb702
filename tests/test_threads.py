"""Calls made from several threads at once, with the interpreter lock released during engine
work, give exactly what the same calls give one at a time."""
import pathlib
from concurrent.futures import ThreadPoolExecutor

import tolva

ROOT = pathlib.Path(__file__).resolve().parent.parent
REFERENCE = (ROOT / "bench" / "reference.tolvaml").read_text(encoding="utf-8")
# Bitmap and SVG pictures, so that their decoders and librsvg run in several threads too.
PICTURES = (ROOT / "tests" / "fixtures" / "canvas-letter-portrait.tolvaml").read_text(
    encoding="utf-8"
)
ASSETS = {
    "images/sensor.png": (ROOT / "examples" / "images" / "sensor.png").read_bytes(),
    "images/mark.svg": (ROOT / "tests" / "fixtures" / "images" / "mark.svg").read_bytes(),
}


def outputs(text: str) -> tuple:
    created = tolva.create(text)
    package = created.package_bytes()
    inspected = tolva.inspect(package)
    replaced = tolva.replace(package, text, created.snapshot)
    drawing = tolva.create(text, format="vsdx")
    return (
        package,
        created.tolvaml,
        created.snapshot,
        tuple(created.warnings),
        inspected.tolvaml,
        replaced.package_bytes(),
        drawing.package_bytes(),
        created.render_png(1, 72),
        created.render_svg(2),
        tolva.create(PICTURES, ASSETS).render_png(1, 72),
    )


def test_concurrent_calls_match_serial_calls():
    expected = outputs(REFERENCE)
    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(outputs, [REFERENCE] * 12))
    assert all(result == expected for result in results)


def test_failures_in_threads_raise_in_their_own_thread():
    bad = REFERENCE.replace('<slide size="letter"', '<slide size="legal"', 1)

    def attempt(text: str) -> str:
        try:
            tolva.create(text)
        except ValueError as error:
            return str(error)
        return "created"

    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(attempt, [REFERENCE, bad] * 6))
    assert results[0::2] == ["created"] * 6
    assert len(set(results[1::2])) == 1 and results[1] != "created"
