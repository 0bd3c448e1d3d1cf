"""Finding and loading the shared library, and the prototypes of its exported functions.

The library is looked for, in this order: the path given to ``load_library`` (or a
``Decoder``'s ``library`` argument), the environment variable ``TAVLIN_LIBRARY``, the places
recorded when the package was installed (the installed prefix's library directory, or the
source tree's ``build`` directory), and the system's loader (``libTavlinDecoder.so.1`` on its
search path, e.g. ``LD_LIBRARY_PATH`` or the ``ldconfig`` cache).
"""
from __future__ import annotations

import ctypes
import os
import threading

from .errors import TavlinError

SONAME = "libTavlinDecoder.so.1"

_c_int_p = ctypes.POINTER(ctypes.c_int)

# (name, result type, argument types) of every function the package calls.
_PROTOTYPES = (
    ("TavlinOpenDecoder", ctypes.c_void_p, (ctypes.c_int, ctypes.c_int)),
    ("TavlinDecodeAFrame", ctypes.c_int, (ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_int)),
    ("TavlinCloseDecoder", ctypes.c_int, (ctypes.c_void_p,)),
    ("TavlinGetDecoderMode", ctypes.c_int, (ctypes.c_void_p, _c_int_p)),
    ("TavlinGetCodedFrameSize", ctypes.c_int, (ctypes.c_void_p, _c_int_p)),
    ("TavlinGetPictureWidth", ctypes.c_int, (ctypes.c_void_p, _c_int_p)),
    ("TavlinGetPictureHeight", ctypes.c_int, (ctypes.c_void_p, _c_int_p)),
    ("TavlinGetDecoderVersion", ctypes.c_int, (ctypes.c_void_p, _c_int_p, _c_int_p)),
    ("TavlinGetDecoderLocalVersion", ctypes.c_int, (ctypes.c_void_p, ctypes.c_char_p)),
    ("TavlinGetStype", ctypes.c_int, (ctypes.c_void_p, _c_int_p)),
    ("TavlinGetErrorCode", ctypes.c_int, (ctypes.c_void_p,)),
)


def _recorded_places() -> list[str]:
    try:
        from ._origin import LIBRARY_PLACES  # written by setup.py at installation
    except ImportError:
        return []
    return list(LIBRARY_PLACES)


def candidates() -> list[str]:
    """Where the library is looked for, in order (without an explicit path)."""
    found = []
    env = os.environ.get("TAVLIN_LIBRARY")
    if env:
        found.append(env)
    found.extend(_recorded_places())
    found.append(SONAME)
    return found


class Library:
    """One loaded shared library with its prototypes set."""

    def __init__(self, path: str) -> None:
        try:
            # ctypes.CDLL releases the GIL around every call into the library.
            self.dll = ctypes.CDLL(path)
        except OSError as e:
            raise TavlinError(f"cannot load the decoder library {path}: {e}") from None
        for name, restype, argtypes in _PROTOTYPES:
            try:
                fn = getattr(self.dll, name)
            except AttributeError:
                raise TavlinError(f"{path} does not export {name}: not a TavlinDecoder library") from None
            fn.restype = restype
            fn.argtypes = argtypes
            setattr(self, name[len("Tavlin"):], fn)
        self.path = path


_loaded: dict[str, Library] = {}
_lock = threading.Lock()


def load_library(path: str | os.PathLike[str] | None = None) -> Library:
    """The library at ``path``, or the first one found (see the module's description).

    Each path is loaded once per process. Raises ``TavlinError`` when none can be loaded."""
    places = [os.fspath(path)] if path is not None else candidates()
    errors = []
    with _lock:
        for place in places:
            if place in _loaded:
                return _loaded[place]
            # A path that names no file is skipped, except the bare soname (the loader's search).
            if os.sep in place and not os.path.exists(place):
                errors.append(f"{place}: no such file")
                continue
            try:
                lib = Library(place)
            except TavlinError as e:
                errors.append(str(e))
                continue
            _loaded[place] = lib
            return lib
    raise TavlinError("cannot load the decoder library (set TAVLIN_LIBRARY to its path): " + "; ".join(errors))
