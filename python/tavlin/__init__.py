"""Decoding of the twelve stream modes of TavlinDecoder into numpy arrays.

>>> import tavlin
>>> with tavlin.open("in.bin") as f:
...     for picture in f:
...         print(picture.index, picture.time, picture.y.mean(), picture.error)

The package calls the library's exported C interface through ctypes (see ``load_library``
for where it looks for ``libTavlinDecoder.so.1``).
"""
from ._library import load_library
from .decoder import Decoder, Picture, stype
from .errors import ErrorCode, TavlinError, TavlinWarning
from .formats import Format, Layout
from .modes import MODES, Mode, ModeInfo, mode_info
from .reader import CodedFile, open

__version__ = "1.1.0"

__all__ = [
    "CodedFile", "Decoder", "ErrorCode", "Format", "Layout", "MODES", "Mode", "ModeInfo", "Picture",
    "TavlinError", "TavlinWarning", "load_library", "mode_info", "open", "stype",
]
