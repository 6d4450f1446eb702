"""tolva: patent-style technical drawings from TolvaML to PPTX and VSDX."""
from tolva import _core  # noqa: F401
