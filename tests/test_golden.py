"""Outputs stay byte for byte what tests/golden.json records (see tests/golden.py)."""
import json

import golden


def test_outputs_match_the_stored_digests():
    stored = json.loads(golden.GOLDEN.read_text(encoding="utf-8"))
    current = golden.outputs()
    differing = sorted(k for k in current.keys() | stored.keys() if current.get(k) != stored.get(k))
    assert not differing, (
        "outputs differ from tests/golden.json; if the change is intended, run "
        "`make golden` (python3 tests/golden.py --update) and commit the file: "
        + ", ".join(differing)
    )
