"""Outputs stay byte for byte what tests/golden.json records (see tests/golden.py)."""
import functools
import json

import golden


@functools.cache
def current() -> dict[str, str]:
    return golden.outputs()


def test_outputs_match_the_stored_digests():
    stored = json.loads(golden.GOLDEN.read_text(encoding="utf-8"))
    differing = sorted(
        k for k in current().keys() | stored.keys() if current().get(k) != stored.get(k)
    )
    assert not differing, (
        "outputs differ from tests/golden.json; if the change is intended, run "
        "`make golden` (python3 tests/golden.py --update) and commit the file: "
        + ", ".join(differing)
    )


def test_create_reports_what_inspecting_its_package_reads():
    # create finishes its own read-back instead of reading the final package again.
    outputs = current()
    creates = [k for k in outputs if k.endswith("/create/tolvaml")]
    assert creates
    for key in creates:
        base = key.removesuffix("/create/tolvaml")
        for part in ("tolvaml", "snapshot"):
            assert outputs[f"{base}/create/{part}"] == outputs[f"{base}/inspect/{part}"], base
