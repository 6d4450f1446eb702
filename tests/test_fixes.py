"""Every suggested fix works: applied to the markup where the problem is placed, it removes
the problem and brings in nothing that blocks. A fix is written either as the change
itself (attributes to set, a rename, a wrapping) or, where no change can be computed, as
words saying what to do."""
from __future__ import annotations

import re

import pytest

import tolva

ATTRIBUTES = re.compile(r'^(?:[\w-]+="[^"]*"\s*)+$')


def offset_of(text: str, line: int, column: int) -> int:
    lines = text.split("\n")
    return sum(len(s) + 1 for s in lines[: line - 1]) + column - 1


def start_tag(text: str, at: int) -> tuple[int, int]:
    """The start tag holding offset `at` (or starting there): its span."""
    begin = text.rfind("<", 0, at + 1)
    return begin, text.index(">", begin) + 1


def set_attributes(tag: str, assignments: str) -> str:
    for name, value in re.findall(r'([\w-]+)="([^"]*)"', assignments):
        pattern = re.compile(rf'(\s){re.escape(name)}="[^"]*"')
        if pattern.search(tag):
            tag = pattern.sub(rf'\g<1>{name}="{value}"', tag, count=1)
        else:
            end = len(tag) - (2 if tag.endswith("/>") else 1)
            tag = f'{tag[:end]} {name}="{value}"{tag[end:]}'
    return tag


def apply_fix(text: str, line: int, column: int, fix: str) -> str | None:
    """The markup with the fix applied at the problem's place; None for a fix in words."""
    at = offset_of(text, line, column)
    begin, end = start_tag(text, at)
    tag = text[begin:end]
    if m := re.fullmatch(r"rename to <([\w-]+)>", fix):
        name = re.match(r"<([\w-]+)", tag).group(1)
        renamed = f"<{m.group(1)}" + tag[len(name) + 1:]
        rest = text[end:]
        if not tag.endswith("/>"):
            rest = rest.replace(f"</{name}>", f"</{m.group(1)}>", 1)
        return text[:begin] + renamed + rest
    if m := re.fullmatch(r"rename ([\w-]+) to ([\w-]+)", fix):
        return text[:begin] + re.sub(rf'(\s){m.group(1)}=', rf"\g<1>{m.group(2)}=", tag,
                                     count=1) + text[end:]
    if m := re.fullmatch(r"wrap as (<text>.*</text>)", fix):
        close = text.index("</", end)
        return text[:end] + m.group(1) + text[close:]
    if ATTRIBUTES.match(fix):
        return text[:begin] + set_attributes(tag, fix) + text[end:]
    return None


def doc(body: str, slide: str = 'size="letter" orientation="portrait"') -> str:
    return f'<document version="2">\n<slide {slide}>\n{body}\n</slide>\n</document>\n'


BOX = '<rect id="a" x="100" y="100" width="100" height="50"/>'
CORPUS = {
    "unsupported_element": [
        doc('<box id="b" x="100" y="100" width="100" height="50"/>'),
        doc('<line id="l" points="100,300 200,300"/>'),
        doc('<number>2</number>\n<linearmethodstep id="202">Read</linearmethodstep>'),
    ],
    "unknown_attribute": [doc('<rect id="b" x="100" y="100" wdth="100" height="50"/>')],
    "validation_error": [
        doc(BOX, 'size="A4" orientation="portrait"'),
        doc(BOX, 'size="letter" orientation="Landscape"'),
        doc('<rect id="b" x="100" y="100" width="100" height="50">Sensor</rect>'),
    ],
    "page_overflow": [doc('<rect id="b" x="-5" y="100" width="100" height="50"/>')],
    "margin_overflow": [
        doc('<rect id="b" x="60" y="100" width="100" height="50"/>'),
        doc('<rect id="b" x="500" y="700" width="100" height="50"/>'),
    ],
    "line_break": [doc('<number>2</number>\n<step id="202">Read\nthe sensor</step>')],
}


def cases():
    for code, texts in CORPUS.items():
        for text in texts:
            yield pytest.param(code, text, id=f"{code}:{text.splitlines()[2][:40]}")


@pytest.mark.parametrize(("code", "text"), cases())
def test_applying_the_fix_removes_the_problem(code, text):
    problems = tolva.lint(text)
    ours = [p for p in problems if p[2] == code]
    assert ours, problems
    line, column, _, message, _ = ours[0]
    assert " | fix: " in message, f"{code} gives no fix: {message}"
    fix = message.split(" | fix: ", 1)[1].split(" | waived", 1)[0]
    fixed = apply_fix(text, line, column, fix)
    if fixed is None:
        # No change can be computed: the fix says what to do, in words.
        assert len(fix.split()) >= 4, fix
        return
    after = tolva.lint(fixed)
    assert not [p for p in after if p[2] == code and p[0] == line], (fix, after)
    before_blocking = {p[2] for p in problems if p[4]}
    assert not [p for p in after if p[4] and p[2] not in before_blocking], (fix, after)
