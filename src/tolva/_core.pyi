from collections.abc import Sequence
from typing import Literal, final

_Format = Literal["pptx", "vsdx"]
_AssetBytes = bytes | bytearray | Sequence[int]

@final
class Result:
    """What create, inspect and replace return: the package, its TolvaML, the snapshot,
    the warnings, and figures of its slides.

    >>> import tolva
    >>> r = tolva.create('<document version="2"><slide size="letter" orientation="portrait"><number>2</number>'
    ...                  '<step id="202">Read</step></slide></document>')
    >>> type(r).__name__, r.slide_count
    ('Result', 1)
    """

    @property
    def tolvaml(self) -> str:
        """The TolvaML of the package's managed slides, as inspect would read it back.

        >>> r.tolvaml.startswith('<document')
        True
        """
    @property
    def slide_count(self) -> int:
        """How many slides the result draws; render_png and render_svg take 1 to this.

        >>> r.slide_count
        1
        """
    @property
    def warnings(self) -> list[str]:
        """What did not block, as "slide N: code 'id': message" texts, each a new list.

        >>> r.warnings
        []
        """
    @property
    def snapshot(self) -> str:
        """The token replace takes to prove the package did not change since it was read.

        >>> len(r.snapshot)
        12
        """
    def package_bytes(self) -> bytes:
        """The package file (PPTX or VSDX) as bytes, ready to save.

        >>> r.package_bytes()[:2]
        b'PK'
        """
    def pptx_bytes(self) -> bytes:
        """The same bytes as package_bytes(), under the older name.

        >>> r.pptx_bytes() == r.package_bytes()
        True
        """
    def render_png(self, slide: int = 1, dpi: int = 144, overlay: bool = True) -> bytes:
        """A PNG of one slide (one-based) at dpi (1 to 600); the overlay adds the review
        grid, the margin and element ids. Raises RenderError for a slide that does not
        exist.

        >>> r.render_png(1, 72, overlay=False)[:4]
        b'\\x89PNG'
        """
    def render_svg(self, slide: int = 1, overlay: bool = True) -> str:
        """The SVG text of one slide (one-based), with or without the review overlay.

        >>> r.render_svg(1, overlay=False).startswith('<svg')
        True
        """
    def render_pdf(self, overlay: bool = False) -> bytes:
        """A vector PDF with one page per slide at its paper size, clean unless overlay.

        >>> r.render_pdf()[:5]
        b'%PDF-'
        """

def create(
    tolvaml: str,
    assets: dict[str, _AssetBytes] | None = None,
    format: _Format = "pptx",
) -> Result:
    """Make an editable PowerPoint ('pptx') or Visio ('vsdx') package from TolvaML.

    assets maps each picture path the markup names to its bytes. Raises MarkupError,
    whose diagnostics give the line, column, code, message and fix of each problem.

    >>> import tolva
    >>> doc = ('<document version="2"><slide size="letter" orientation="portrait"><number>2</number>'
    ...        '<step id="202">Read the sensor</step></slide></document>')
    >>> result = tolva.create(doc)
    >>> result.slide_count, result.package_bytes()[:2]
    (1, b'PK')
    """

def inspect(data: bytes, format: _Format = "pptx") -> Result:
    """Read a package back into TolvaML, with the snapshot a replace needs. Raises
    PackageError when data is not a readable package of the format.

    >>> package = tolva.create(doc).package_bytes()
    >>> back = tolva.inspect(package)
    >>> 'Read the sensor' in back.tolvaml, len(back.snapshot)
    (True, 12)
    """

def replace(
    data: bytes,
    tolvaml: str,
    expected_snapshot: str,
    assets: dict[str, _AssetBytes] | None = None,
    format: _Format = "pptx",
) -> Result:
    """Write new TolvaML into a package, keeping what it does not manage. Raises
    StaleSnapshotError (with the current snapshot and markup) when the package changed
    since expected_snapshot, MarkupError for refused markup, PackageError for bad data.

    >>> seen = tolva.inspect(package)
    >>> new = seen.tolvaml.replace('Read the sensor', 'Read both sensors')
    >>> 'Read both sensors' in tolva.replace(package, new, seen.snapshot).tolvaml
    True
    """

def lint(tolvaml: str) -> list[tuple[int, int, str, str, bool]]:
    """(line, column, code, message, blocking) of every problem, in the order found; a
    message ends with ' | fix: ' and the change to make when there is one.

    >>> tolva.lint('<document version="2"><slide size="letter" orientation="portrait">\\n<setp id="1"/></slide></document>')[0][:3]
    (2, 1, 'unsupported_element')
    """

def _set_memo(enabled: bool) -> bool:
    """Turn the memo of recent results on or off; returns the previous state."""
