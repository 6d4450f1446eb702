"""tolva: patent-style technical drawings from TolvaML to PPTX and VSDX."""
from tolva._core import Result, create, inspect, lint, replace

__all__ = ["Result", "create", "inspect", "lint", "replace"]
