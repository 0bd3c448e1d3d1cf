"""The twelve stream modes and what a host knows about each from outside the library."""
from __future__ import annotations

import enum
from dataclasses import dataclass
from fractions import Fraction


class Mode(enum.IntEnum):
    """Stream modes (``CompressionType``), as held in byte 55 of every coded frame."""

    M1440x1080I_232448 = 1
    M1440x1080I_280576 = 2
    M1440x1080P_232448 = 3
    M1440x1080P_280576 = 4
    M960x720P_116224 = 8
    M960x720P_140288 = 9
    M1920x1080I_472064 = 33
    M1920x1080I_568320 = 34
    M1920x1080P_472064 = 35
    M1920x1080P_568320 = 36
    M1280x720P_236032 = 40
    M1280x720P_284160 = 41


@dataclass(frozen=True)
class ModeInfo:
    """Facts of one stream mode.

    ``rate`` is the frame rate in frames per second; ``aspect`` the sample aspect ratio (the
    1440- and 960-wide pictures are 16:9 displays); ``field_order`` is ``"tff"`` for the
    interlaced modes (frames of two fields, top field first) and ``"progressive"`` otherwise.
    """

    mode: Mode
    coded_frame_size: int
    width: int
    height: int
    chroma: str
    entropy_coder: str
    rate: Fraction
    aspect: Fraction
    field_order: str

    @property
    def interlaced(self) -> bool:
        """Frames of two woven fields (MBAFF), top field (even rows) first."""
        return self.field_order == "tff"

    @property
    def chroma_width(self) -> int:
        """Columns of a chroma plane of the decoded picture."""
        return (self.width + 1) // 2

    @property
    def chroma_height(self) -> int:
        """Rows of a chroma plane of the decoded picture (half the rows for 4:2:0)."""
        return (self.height + 1) // 2 if self.chroma == "4:2:0" else self.height


def _info(mode: int, size: int, width: int, height: int, rate: Fraction, interlaced: bool) -> ModeInfo:
    # The 4:2:0 modes are the 1440- and 960-wide ones, coded with CABAC; the 4:2:2 modes use CAVLC.
    subsampled = width in (1440, 960)
    return ModeInfo(Mode(mode), size, width, height, "4:2:0" if subsampled else "4:2:2",
                    "CABAC" if subsampled else "CAVLC", rate,
                    Fraction(4, 3) if subsampled else Fraction(1, 1),
                    "tff" if interlaced else "progressive")


_NTSC, _PAL = Fraction(30000, 1001), Fraction(25)
_NTSC2, _PAL2 = Fraction(60000, 1001), Fraction(50)

# The modes come in pairs of one picture size and scan: the first at 29.97 (59.94) frames per
# second, the second at 25 (50) with larger coded frames.
# (modes, coded frame sizes, width, height, frame rates, interlaced)
_PAIRS = (
    ((1, 2), (232448, 280576), 1440, 1080, (_NTSC, _PAL), True),
    ((3, 4), (232448, 280576), 1440, 1080, (_NTSC, _PAL), False),
    ((8, 9), (116224, 140288), 960, 720, (_NTSC2, _PAL2), False),
    ((33, 34), (472064, 568320), 1920, 1080, (_NTSC, _PAL), True),
    ((35, 36), (472064, 568320), 1920, 1080, (_NTSC, _PAL), False),
    ((40, 41), (236032, 284160), 1280, 720, (_NTSC2, _PAL2), False),
)
MODES: dict[Mode, ModeInfo] = {
    info.mode: info
    for modes, sizes, width, height, rates, interlaced in _PAIRS
    for info in (_info(m, size, width, height, rate, interlaced) for m, size, rate in zip(modes, sizes, rates))
}

#: Offset of the mode byte in a coded frame, and the bits of it that hold the mode.
MODE_BYTE = 55
MODE_BITS = 0x3F


def mode_info(mode: int) -> ModeInfo:
    """The facts of ``mode``; ``ValueError`` when it is not one of the twelve."""
    try:
        return MODES[Mode(int(mode))]
    except ValueError:
        known = ", ".join(str(int(m)) for m in Mode)
        raise ValueError(f"{mode!r} is not a stream mode (the modes are {known})") from None
