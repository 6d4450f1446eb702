"""What an author sees when a document is wrong: the module's ValueError and the
diagnostics of tolva-debug agree, in order, with codes and positions."""
from __future__ import annotations

import json
import os
import pathlib
import subprocess

import pytest

import tolva

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEBUG_TOOL = pathlib.Path(os.environ.get("TOLVA_DEBUG", ROOT / "build" / "dev" / "tolva-debug"))

MULTI_SLIDE = """<document version="2">
  <slide size="letter" orientation="portrait">
    <rect id="a" x="10" y="10" width="50"/>
  </slide>
  <slide size="legal" orientation="portrait">
    <number>2</number>
    <step id="s1">Do</step>
  </slide>
  <slide size="letter" orientation="portrait">
    <rect id="b" x="1" y="1" width="5" height="5" fill2="x"/>
  </slide>
</document>
"""

EXPECTED = [
    {"message": "slide 1: rect 'a' requires x, y, width, and height", "code": "missing_required",
     "slide": 1, "line": 3, "column": 5, "element_id": "a", "field": None, "value": None,
     "hint": None},
    {"message": 'slide 2: slide size must be "letter" or "a4", found "legal"',
     "code": "validation_error", "slide": 2, "line": 5, "column": 3, "element_id": None,
     "field": "size", "value": "legal", "hint": 'size="letter" or size="a4"'},
    {"message": "slide 3: unknown attribute rect@fill2 on 'b'", "code": "unknown_attribute",
     "slide": 3, "line": 10, "column": 5, "element_id": "b", "field": "fill2", "value": "x",
     "hint": "rename fill2 to fill"},
]


def display(diagnostics: list[dict]) -> str:
    return "; ".join(d["message"] + (" | fix: " + d["hint"] if d["hint"] else "")
                     for d in diagnostics)


def debug_read(tmp_path: pathlib.Path, text: str) -> tuple[int, dict]:
    if not DEBUG_TOOL.exists():
        pytest.skip("tolva-debug is not built (make engine)")
    path = tmp_path / "doc.tolvaml"
    path.write_text(text, encoding="utf-8")
    run = subprocess.run([str(DEBUG_TOOL), "read", str(path)], capture_output=True, text=True,
                         check=False)
    return run.returncode, json.loads(run.stdout)


def create_error(text: str) -> list[tuple]:
    with pytest.raises(tolva.MarkupError) as err:
        tolva.create(text)
    return err.value.diagnostics


def test_problems_across_slides_come_back_in_order_with_their_fields(tmp_path):
    status, report = debug_read(tmp_path, MULTI_SLIDE)
    assert status == 1
    assert report == {"diagnostics": EXPECTED}
    # The module places a diagnostic about one attribute at that attribute.
    assert create_error(MULTI_SLIDE) == [
        (3, 5, "missing_required", "slide 1: rect 'a' requires x, y, width, and height", ""),
        (5, 10, "validation_error", 'slide 2: slide size must be "letter" or "a4", found "legal"',
         'size="letter" or size="a4"'),
        (10, 51, "unknown_attribute", "slide 3: unknown attribute rect@fill2 on 'b'",
         "rename fill2 to fill"),
    ]


def test_positions_refer_to_the_callers_text_even_after_leading_blank_lines(tmp_path):
    text = "\n\n   \n" + MULTI_SLIDE
    _, report = debug_read(tmp_path, text)
    assert [(d["line"], d["column"]) for d in report["diagnostics"]] == [
        (6, 5), (8, 3), (13, 5)]
    assert [(d.line, d.column) for d in create_error(text)] == [(6, 5), (8, 10), (13, 51)]


@pytest.mark.parametrize("text, message", [
    ("<document version=\"2\"><slide>", "invalid XML: "),
    ("<!DOCTYPE d [<!ENTITY e \"x\">]><document/>", "invalid XML: "),
    ("<drawing/>", "root element must be <document>, found <drawing>"),
    ("<document version=\"2.0\"><slide size=\"a4\" orientation=\"portrait\"><number>1</number>"
     "</slide></document>", "version must be 2"),
    ("<document/>", "document has no slides; expected one or more <slide> elements"),
])
def test_document_level_failures_match_between_tool_and_module(tmp_path, text, message):
    _, report = debug_read(tmp_path, text)
    assert report["diagnostics"][0]["message"].startswith(message)
    assert [(d.code, d.message + (f" | fix: {d.fix}" if d.fix else "")) for d in create_error(text)] == [
        (d["code"], display([d])) for d in report["diagnostics"]]


@pytest.mark.parametrize("example", sorted((ROOT / "examples").glob("*.tolvaml")),
                         ids=lambda p: p.name)
def test_bundled_examples_read_cleanly(tmp_path, example):
    status, report = debug_read(tmp_path, example.read_text(encoding="utf-8"))
    assert status == 0, report
    assert len(report["slides"]) == 1
