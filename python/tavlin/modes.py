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
        return self.field_order == "tff"

    @property
    def chroma_width(self) -> int:
        return (self.width + 1) // 2

    @property
    def chroma_height(self) -> int:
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

MODES: dict[Mode, ModeInfo] = {i.mode: i for i in (
    _info(1, 232448, 1440, 1080, _NTSC, True),
    _info(2, 280576, 1440, 1080, _PAL, True),
    _info(3, 232448, 1440, 1080, _NTSC, False),
    _info(4, 280576, 1440, 1080, _PAL, False),
    _info(8, 116224, 960, 720, _NTSC2, False),
    _info(9, 140288, 960, 720, _PAL2, False),
    _info(33, 472064, 1920, 1080, _NTSC, True),
    _info(34, 568320, 1920, 1080, _PAL, True),
    _info(35, 472064, 1920, 1080, _NTSC, False),
    _info(36, 568320, 1920, 1080, _PAL, False),
    _info(40, 236032, 1280, 720, _NTSC2, False),
    _info(41, 284160, 1280, 720, _PAL2, False),
)}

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
