"""tolva: patent-style technical drawings from TolvaML to PPTX and VSDX.

>>> import tolva
>>> doc = '<document version="2"><slide size="letter" orientation="portrait"><rect id="a" x="100" y="100" width="100" height="50"/></slide></document>'
>>> result = tolva.create(doc)
>>> result.slide_count
1
"""
from tolva._core import Result, create, inspect, lint, replace
from tolva.errors import (Diagnostic, Error, MarkupError, PackageError, RenderError,
                          StaleSnapshotError)

__all__ = ["Diagnostic", "Error", "MarkupError", "PackageError", "RenderError", "Result",
           "StaleSnapshotError", "create", "inspect", "lint", "replace"]
