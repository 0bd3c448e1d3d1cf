"""Output formats of the decode call: their numbers, depths, buffer sizes and array shapes."""
from __future__ import annotations

import enum
from dataclasses import dataclass

import numpy as np

from .errors import ErrorCode, TavlinError


class Format(enum.IntEnum):
    """Output formats of ``TavlinDecodeAFrame``."""

    YUY2 = 0
    UYVY = 1
    PLANAR = 2
    V216 = 3
    PLANAR10 = 4


@dataclass(frozen=True)
class Layout:
    """The buffer one decode call fills: numpy dtype and shape (``shape`` holds ``size``
    elements in all)."""

    format: Format
    depth: int
    dtype: type
    shape: tuple[int, ...]

    @property
    def size(self) -> int:
        """Elements of the buffer."""
        n = 1
        for d in self.shape:
            n *= d
        return n

    @property
    def nbytes(self) -> int:
        """Bytes of the buffer."""
        return self.size * np.dtype(self.dtype).itemsize


def parse_format(format: str | int) -> Format:
    """``Format`` by name (``"yuy2"``, ``"uyvy"``, ``"planar"``, ``"v216"``, ``"planar10"``) or
    number; ``TavlinError`` (code ``OUTPUT_FORMAT``) for any other."""
    if isinstance(format, str):
        try:
            return Format[format.upper()]
        except KeyError:
            pass
    else:
        try:
            return Format(format)
        except ValueError:
            pass
    names = ", ".join(f.name.lower() for f in Format)
    raise TavlinError(f"unknown output format {format!r} (one of {names})", ErrorCode.OUTPUT_FORMAT)


def layout(format: Format, depth: int, width: int, height: int, chroma_height: int) -> Layout:
    """The buffer of ``format`` at ``depth`` for a ``width`` x ``height`` picture.

    Packed 4:2:2 (YUY2, UYVY, v216): ``(height, width, 2)``, one (luma, chroma) pair per pixel
    in the format's sample order; 8-bit samples as ``uint8``, 10-bit (and v216, whose words
    hold the value in bits 6-15) as ``uint16``. Planar 8-bit 4:2:0: ``uint8`` of
    ``(height + height // 2, width)``, Y rows, then the Cr plane, then the Cb plane (each
    ``width // 2`` x ``height // 2``). Planar 10-bit: ``uint16`` words, Y (``width`` x
    ``height``), then Cb, then Cr (each ``(width + 1) // 2`` x ``chroma_height``), flat.
    """
    if depth not in (8, 10):
        raise TavlinError(f"bit depth {depth!r} is neither 8 nor 10", ErrorCode.BIT_DEPTH)
    if format in (Format.YUY2, Format.UYVY):
        return Layout(format, depth, np.uint8 if depth == 8 else np.uint16, (height, width, 2))
    if format == Format.V216:
        return Layout(format, depth, np.uint16, (height, width, 2))
    if format == Format.PLANAR:
        if height % 2 or width % 2:
            raise ValueError(f"planar output needs an even picture size, not {width}x{height}")
        return Layout(format, depth, np.uint8, (height + height // 2, width))
    if depth != 10:
        raise TavlinError("planar10 output has bit depth 10 only", ErrorCode.BIT_DEPTH)
    cw = (width + 1) // 2
    return Layout(format, depth, np.uint16, (width * height + 2 * cw * chroma_height,))
