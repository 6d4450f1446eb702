from collections.abc import Sequence
from typing import Literal, final

_Format = Literal["pptx", "vsdx"]
_AssetBytes = bytes | bytearray | Sequence[int]

@final
class Result:
    """Instances are made only by create, inspect and replace."""

    @property
    def tolvaml(self) -> str: ...
    @property
    def slide_count(self) -> int: ...
    @property
    def warnings(self) -> list[str]: ...
    @property
    def snapshot(self) -> str: ...
    def package_bytes(self) -> bytes: ...
    def pptx_bytes(self) -> bytes: ...
    def render_png(self, slide: int = 1, dpi: int = 144) -> bytes: ...

def create(
    tolvaml: str,
    assets: dict[str, _AssetBytes] | None = None,
    format: _Format = "pptx",
) -> Result: ...
def inspect(data: bytes, format: _Format = "pptx") -> Result: ...
def replace(
    data: bytes,
    tolvaml: str,
    expected_snapshot: str,
    assets: dict[str, _AssetBytes] | None = None,
    format: _Format = "pptx",
) -> Result: ...
