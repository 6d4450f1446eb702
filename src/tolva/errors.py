r"""What tolva raises when it cannot do what it was asked.

Every error is a :class:`tolva.Error`, itself a ``ValueError`` so that code written to
catch ``ValueError`` keeps working. The message is a short sentence for a person; the
details a program needs are attributes.

>>> import tolva
>>> try:
...     tolva.create('<document version="2">\n<slide size="letter" orientation="portrait">\n'
...                  '  <number>2</number><setp id="202">Read</setp></slide></document>')
... except tolva.MarkupError as err:
...     first = err.diagnostics[0]
>>> (first.line, first.column, first.code)
(3, 21, 'unsupported_element')
"""
from __future__ import annotations

from typing import NamedTuple


class Diagnostic(NamedTuple):
    """One problem in a markup text, placed where an editor can jump to.

    ``line`` and ``column`` are one-based; ``fix`` is the suggested change, or ``""`` when
    there is none.

    >>> from tolva import Diagnostic
    >>> d = Diagnostic(3, 5, "unsupported_element", "unsupported element <setp>", "")
    >>> f"{d.line}:{d.column}: {d.code}: {d.message}"
    '3:5: unsupported_element: unsupported element <setp>'
    """

    line: int
    column: int
    code: str
    message: str
    fix: str


class Error(ValueError):
    """The base of every error tolva raises about its input.

    >>> import tolva
    >>> issubclass(tolva.MarkupError, tolva.Error) and issubclass(tolva.Error, ValueError)
    True
    """


class MarkupError(Error):
    """The markup was refused; ``diagnostics`` lists why, each at its line and column.

    >>> import tolva
    >>> try:
    ...     tolva.create("<document")
    ... except tolva.MarkupError as err:
    ...     print(err.diagnostics[0].code)
    invalid_xml
    """

    def __init__(self, message: str, diagnostics: list[Diagnostic] | tuple = ()) -> None:
        super().__init__(message)
        self.diagnostics: list[Diagnostic] = [Diagnostic(*d) for d in diagnostics]


class StaleSnapshotError(Error):
    """The package changed since the snapshot was taken, so a replace was refused.

    ``expected`` is the snapshot the caller gave, ``current`` the package's snapshot now
    and ``tolvaml`` its markup now: merge the change into that markup and replace again
    with ``current``.

    >>> import tolva
    >>> doc = '<document version="2"><slide size="letter" orientation="portrait"><rect id="a" x="100" y="100" width="100" height="50"/></slide></document>'
    >>> package = tolva.create(doc).package_bytes()
    >>> try:
    ...     tolva.replace(package, doc, "000000000000")
    ... except tolva.StaleSnapshotError as err:
    ...     print(err.expected, err.current == tolva.inspect(package).snapshot)
    000000000000 True
    """

    def __init__(self, message: str, expected: str = "", current: str = "",
                 tolvaml: str = "") -> None:
        super().__init__(message)
        self.expected = expected
        self.current = current
        self.tolvaml = tolvaml


class PackageError(Error):
    """The bytes are not a package tolva can read: not a package, of another kind or format,
    damaged, or over a limit.

    >>> import tolva
    >>> try:
    ...     tolva.inspect(b"")
    ... except tolva.PackageError as err:
    ...     print(err)
    the file is empty, not a PowerPoint presentation
    """


class RenderError(Error):
    """A figure could not be drawn, for example a slide that does not exist.

    >>> import tolva
    >>> doc = '<document version="2"><slide size="letter" orientation="portrait"><rect id="a" x="100" y="100" width="100" height="50"/></slide></document>'
    >>> try:
    ...     tolva.create(doc).render_png(3)
    ... except tolva.RenderError as err:
    ...     print(err)
    slide 3 does not exist: the drawing has 1 slide
    """


__all__ = ["Diagnostic", "Error", "MarkupError", "PackageError", "RenderError",
           "StaleSnapshotError"]
