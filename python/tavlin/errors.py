"""Error codes of the library and the exceptions of the package."""
from __future__ import annotations

import enum


class ErrorCode(enum.IntEnum):
    """Why the last decode call failed (``ErrorCode`` of the C interface)."""

    OK = 0
    NO_OUTPUT_BUFFER = 1
    NO_CODED_FRAME = 2
    RESERVED_3 = 3
    INVALID_HANDLE = 4
    BIT_DEPTH = 5
    OUTPUT_FORMAT = 6
    OUT_OF_MEMORY = 7
    MODE_MISMATCH = 8
    RESERVED_9 = 9
    SLICE_STRUCTURE = 10
    SLICE_DATA = 11
    UNKNOWN = 12

    @property
    def meaning(self) -> str:
        """One line saying what the code means."""
        return _MEANINGS[self]

    @property
    def is_stream_error(self) -> bool:
        """True for the codes of a damaged or foreign coded frame (another mode, slice
        structure, slice data, ...): the library still delivers a picture, whose undecoded
        macroblocks keep the instance's previous picture. False for ``OK`` and for the codes
        of a refused call (null pointers, invalid handle, depth, format, memory), which end
        the call without decoding."""
        return self not in _REFUSED and self != ErrorCode.OK


_MEANINGS = {
    ErrorCode.OK: "no error",
    ErrorCode.NO_OUTPUT_BUFFER: "output buffer pointer was null",
    ErrorCode.NO_CODED_FRAME: "coded frame pointer was null",
    ErrorCode.RESERVED_3: "reserved error 3",
    ErrorCode.INVALID_HANDLE: "invalid decoder handle",
    ErrorCode.BIT_DEPTH: "output bit depth not supported for this format",
    ErrorCode.OUTPUT_FORMAT: "output format not supported by this library",
    ErrorCode.OUT_OF_MEMORY: "out of memory while preparing planar output",
    ErrorCode.MODE_MISMATCH: "the coded frame carries another stream mode",
    ErrorCode.RESERVED_9: "reserved error 9",
    ErrorCode.SLICE_STRUCTURE: "slice structure: slice count, slice NAL header or read overrun",
    ErrorCode.SLICE_DATA: "slice data: slice header, slice payload or macroblock error",
    ErrorCode.UNKNOWN: "unknown error",
}


_REFUSED = frozenset((ErrorCode.NO_OUTPUT_BUFFER, ErrorCode.NO_CODED_FRAME, ErrorCode.INVALID_HANDLE,
                      ErrorCode.BIT_DEPTH, ErrorCode.OUTPUT_FORMAT, ErrorCode.OUT_OF_MEMORY))


def error_code(value: int) -> ErrorCode:
    """``value`` as an ``ErrorCode`` (``UNKNOWN`` for a value outside the enumeration)."""
    try:
        return ErrorCode(value)
    except ValueError:
        return ErrorCode.UNKNOWN


class TavlinError(Exception):
    """An error of the interface: the library could not be loaded or opened, refused a call,
    or a file is no file of coded frames. ``code`` is the library's ``ErrorCode`` when it
    gave one, else ``None``."""

    def __init__(self, message: str, code: ErrorCode | None = None) -> None:
        super().__init__(message)
        self.code = code


class TavlinWarning(UserWarning):
    """Something in a file that does not stop decoding (a partial trailing frame)."""
