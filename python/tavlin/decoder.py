"""A decoder instance of the library, and the pictures it returns."""
from __future__ import annotations

import ctypes
import os
import threading
from typing import Any, Literal, Optional, Union, overload

import numpy as np

from ._library import Library, load_library
from ._resource import Resource
from .errors import ErrorCode, TavlinError, error_code
from .formats import Format, Layout, layout, parse_format
from .modes import MODE_BITS, MODE_BYTE, Mode, ModeInfo, mode_info

#: Most worker threads an instance uses (the library's bound).
MAX_THREADS = 10

FrameLike = Union[bytes, bytearray, memoryview, np.ndarray]
FormatName = Literal["yuy2", "uyvy", "planar", "v216", "planar10"]


class Picture:
    """One decoded picture: the 10-bit samples as the library decoded them (unclamped).

    ``y`` is ``height`` x ``width``; ``cb`` and ``cr`` are ``chroma_height`` x
    ``(width + 1) // 2`` (half the rows for the 4:2:0 modes, all rows for the 4:2:2 modes).
    All three are ``uint16`` views of ``data``, the library's planar 10-bit buffer.
    ``error`` is the decode call's ``ErrorCode`` (``OK`` when the frame decoded cleanly);
    ``index`` and ``time`` (seconds from the mode's frame rate) are set for pictures of a
    file and are ``None`` otherwise.
    """

    __slots__ = ("y", "cb", "cr", "data", "error", "mode", "index", "time")

    def __init__(self, data: np.ndarray, info: ModeInfo, width: int, height: int, error: ErrorCode,
                 index: Optional[int] = None, time: Optional[float] = None) -> None:
        cw = (width + 1) // 2
        ch = (height + 1) // 2 if info.chroma == "4:2:0" else height
        luma, chroma = width * height, cw * ch
        self.data = data
        self.y = data[:luma].reshape(height, width)
        self.cb = data[luma:luma + chroma].reshape(ch, cw)
        self.cr = data[luma + chroma:luma + 2 * chroma].reshape(ch, cw)
        self.error = error
        self.mode = info.mode
        self.index = index
        self.time = time

    def __repr__(self) -> str:
        where = "" if self.index is None else f" frame {self.index} at {self.time:.3f} s"
        h, w = self.y.shape
        return f"<Picture{where}: mode {int(self.mode)}, {w}x{h}, error {int(self.error)} ({self.error.name})>"


def stype(frame: FrameLike) -> Mode:
    """The stream mode a coded frame carries (low six bits of its byte 55), checked by the
    library. Raises ``TavlinError`` when the frame holds no mode of the twelve."""
    buf = _frame_array(frame)
    if buf.nbytes <= MODE_BYTE:
        raise TavlinError(f"the mode is in byte {MODE_BYTE} of a coded frame: {buf.nbytes} bytes hold none")
    mode = ctypes.c_int(0)
    if load_library().GetStype(buf.ctypes.data, ctypes.byref(mode)) != 0:
        raise TavlinError(f"not a coded frame: byte {MODE_BYTE} holds mode {int(buf[MODE_BYTE]) & MODE_BITS}, "
                          "which is none of the twelve stream modes")
    return Mode(mode.value)


def _frame_array(frame: FrameLike) -> np.ndarray:
    """The bytes of ``frame`` as a contiguous uint8 array, without a copy when it is contiguous."""
    view = memoryview(frame)
    if not view.c_contiguous:
        view = memoryview(view.tobytes())
    return np.frombuffer(view.cast("B"), dtype=np.uint8)


def default_threads() -> int:
    """Worker threads of a ``Decoder`` when none are asked for: the processors, at most 10."""
    return max(1, min(MAX_THREADS, os.cpu_count() or 1))


class Decoder(Resource):
    """A decoder instance for one stream mode, with ``threads`` worker threads (1..10).

    Use it as a context manager (or call ``close``). Calls on one instance are serialised;
    different instances decode at the same time in different threads (a decode call releases
    the GIL). ``library`` names the shared library to use (default: see ``load_library``).
    Raises ``ValueError`` for a mode that is none of the twelve and ``TavlinError`` when
    the library cannot be loaded or opened.
    """

    def __init__(self, mode: int, threads: Optional[int] = None, *, library: Optional[str] = None) -> None:
        self._handle: Optional[int] = None
        self.info: ModeInfo = mode_info(mode)
        self.threads: int = default_threads() if threads is None else int(threads)
        if not 1 <= self.threads:
            raise ValueError(f"a decoder needs at least one thread, not {threads!r}")
        self._lib: Library = load_library(library)
        self._lock = threading.Lock()
        handle = self._lib.OpenDecoder(int(self.info.mode), self.threads)
        if not handle:
            raise TavlinError(f"cannot open a decoder for mode {int(self.info.mode)} with {self.threads} threads")
        self._handle = handle
        self.width = self._query(self._lib.GetPictureWidth)
        self.height = self._query(self._lib.GetPictureHeight)
        self.coded_frame_size = self._query(self._lib.GetCodedFrameSize)
        major, minor = ctypes.c_int(), ctypes.c_int()
        self._lib.GetDecoderVersion(handle, ctypes.byref(major), ctypes.byref(minor))
        self.version: tuple[int, int] = (major.value, minor.value)
        #: ``ErrorCode`` of the last decode call.
        self.last_error: ErrorCode = ErrorCode.OK

    def _query(self, fn: Any) -> int:
        value = ctypes.c_int()
        if fn(self._handle, ctypes.byref(value)) != 0:
            raise TavlinError("the library refused a query on an open decoder", ErrorCode.INVALID_HANDLE)
        return value.value

    @property
    def mode(self) -> Mode:
        """The instance's stream mode."""
        return self.info.mode

    @property
    def closed(self) -> bool:
        """True once ``close`` ran: every decode then raises ``TavlinError``."""
        return self._handle is None

    @property
    def library_path(self) -> str:
        """The shared library the instance was opened from."""
        return self._lib.path

    def close(self) -> None:
        """Stops the workers and frees the instance; closing twice does nothing."""
        with self._lock:
            if self._handle is not None:
                self._lib.CloseDecoder(self._handle)
                self._handle = None

    def _holds_resources(self) -> bool:
        return self._handle is not None

    def __enter__(self) -> "Decoder":
        return self

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{self.threads} threads"
        return f"<Decoder mode {int(self.mode)} {self.width}x{self.height}, {state}>"

    def layout(self, format: Union[FormatName, int] = "planar10", depth: int = 10) -> Layout:
        """The dtype and shape of the array ``decode`` returns for ``format`` and ``depth``."""
        return layout(parse_format(format), depth, self.width, self.height, self.info.chroma_height)

    @overload
    def decode(self, frame: FrameLike, format: None = None, depth: int = 10,
               out: Optional[Union[Picture, np.ndarray]] = None) -> Picture: ...
    @overload
    def decode(self, frame: FrameLike, format: Union[FormatName, int], depth: int = 10,
               out: Optional[np.ndarray] = None) -> np.ndarray: ...

    def decode(self, frame, format=None, depth=10, out=None):
        """Decodes one coded frame of ``coded_frame_size`` bytes (any bytes-like object).

        Without ``format``: returns a ``Picture`` from the planar 10-bit output (release 1.1).
        With ``format`` ("yuy2", "uyvy", "v216", "planar", "planar10" or its number) and
        ``depth`` (8 or 10): returns the library's buffer as an array shaped as
        ``layout(format, depth)`` tells; its error code is ``last_error``.
        ``out`` (an array of exactly that dtype and shape, C-contiguous and writable, or for a
        ``Picture`` result a ``Picture`` of this mode) receives the output instead of a new one.

        A damaged frame, or one of another mode, still gives a picture, with ``error`` (and
        ``last_error``) set (release 1.0 writes nothing for a frame of another mode or with a
        slice count other than ten: a new array is then zeros, ``out`` keeps what it held). Raises ``ValueError`` for a frame or ``out`` of the wrong size and
        ``TavlinError`` when the library refuses the call (closed decoder, format or depth it
        does not support).
        """
        picture = format is None
        fmt = Format.PLANAR10 if picture else parse_format(format)
        lay = self.layout(fmt, depth)
        if picture and isinstance(out, Picture):
            out = out.data
        buf = self._output(lay, out, self.version < (1, 1))
        data = _frame_array(frame)
        if data.nbytes != self.coded_frame_size:
            raise ValueError(f"a coded frame of mode {int(self.mode)} has {self.coded_frame_size} bytes, not {data.nbytes}")
        with self._lock:
            if self._handle is None:
                raise TavlinError("decode on a closed decoder", ErrorCode.INVALID_HANDLE)
            self._lib.DecodeAFrame(self._handle, data.ctypes.data, buf.ctypes.data, int(fmt), depth)
            # Asked whatever the call returned: release 1.0 returns 0 when only slices had errors.
            code = error_code(self._lib.GetErrorCode(self._handle))
        self.last_error = code
        if code != ErrorCode.OK and not code.is_stream_error:
            if code == ErrorCode.OUTPUT_FORMAT and fmt == Format.PLANAR10:
                raise TavlinError(f"{self._lib.path} (release {self.version[0]}.{self.version[1]}) does not write "
                                  "the planar 10-bit output of decode(frame): error 6; "
                                  "decode(frame, format=...) gives the other formats", code)
            raise TavlinError(f"decode refused: error {int(code)} ({code.meaning})", code)
        if picture:
            return Picture(buf, self.info, self.width, self.height, code)
        return buf

    def decode_picture(self, frame: FrameLike, out: Optional[Picture] = None,
                       index: Optional[int] = None) -> Picture:
        """``decode(frame)`` with the ``index`` and ``time`` of a frame of a file."""
        p = self.decode(frame, out=out)
        if index is not None:
            p.index = index
            p.time = float(index / self.info.rate)
        return p

    @staticmethod
    def _output(lay: Layout, out: Optional[np.ndarray], zeroed: bool) -> np.ndarray:
        if out is None:
            # Release 1.0 leaves the buffer unwritten for a frame of another mode or with a
            # slice count other than ten: it then holds zeros, not stale memory.
            return np.zeros(lay.shape, dtype=lay.dtype) if zeroed else np.empty(lay.shape, dtype=lay.dtype)
        if not isinstance(out, np.ndarray):
            raise TypeError(f"out must be a numpy array, not {type(out).__name__}")
        if out.dtype != lay.dtype or out.shape != lay.shape:
            raise ValueError(f"out must be {np.dtype(lay.dtype).name} of shape {lay.shape}, "
                             f"not {out.dtype.name} of shape {out.shape}")
        if not out.flags.c_contiguous or not out.flags.writeable:
            raise ValueError("out must be C-contiguous and writable")
        return out
