"""Contact sheets: every k-th frame of a file as a grid of thumbnails with frame numbers,
times and error marks (Pillow draws the text and writes the PNG)."""
from __future__ import annotations

import math
import os
from typing import Any, Optional

import numpy as np

from .decoder import Picture
from .errors import TavlinError
from .modes import mode_info
from .reader import CodedFile

#: Display width of a thumbnail in pixels, before rounding to the picture's decimation.
THUMB_WIDTH = 320
#: Thumbnails on a sheet when ``every`` is not given.
DEFAULT_TILES = 24

_LABEL_ROWS = 14
_GAP = 6
_LINE_ROWS = 12
_BACKGROUND = (24, 24, 24)
_TEXT_RGB = (225, 225, 225)
_ERROR_RGB = (230, 30, 30)


def _pillow() -> Any:
    try:
        from PIL import Image, ImageDraw
    except ImportError:
        raise TavlinError("the contact sheet needs Pillow (Debian: python3-pil)") from None
    return Image, ImageDraw


def _box_mean(plane: np.ndarray, fy: int, fx: int) -> np.ndarray:
    rows, cols = plane.shape[0] // fy, plane.shape[1] // fx
    p = plane[:rows * fy, :cols * fx].astype(np.float32)
    return p.reshape(rows, fy, cols, fx).mean(axis=(1, 3))


def thumbnail(picture: Picture, factor: int) -> np.ndarray:
    """RGB (uint8) of ``picture`` reduced by ``factor`` (even) in both directions of its
    luma grid: box means of the 10-bit planes, then BT.709 limited range to RGB.

    Of an interlaced picture only the top field is drawn (its two fields come from two
    moments, which the means would show twice), except the chroma of 4:2:0, whose field rows
    are too few for the means and whose two fields are drawn together."""
    info = mode_info(picture.mode)
    y, cb, cr = picture.y, picture.cb, picture.cr
    fy, fy_chroma = factor, (factor // 2 if info.chroma == "4:2:0" else factor)
    if info.interlaced:
        y, fy = y[0::2], factor // 2
        if info.chroma == "4:2:2":
            cb, cr, fy_chroma = cb[0::2], cr[0::2], factor // 2
    y = _box_mean(y, fy, factor)
    cb = _box_mean(cb, fy_chroma, factor // 2)
    cr = _box_mean(cr, fy_chroma, factor // 2)
    rows, cols = (min(a.shape[0] for a in (y, cb, cr)), min(a.shape[1] for a in (y, cb, cr)))
    y = (y[:rows, :cols] - 64.0) / 876.0
    cb = (cb[:rows, :cols] - 512.0) / 896.0
    cr = (cr[:rows, :cols] - 512.0) / 896.0
    rgb = np.stack((y + 1.5748 * cr, y - 0.1873 * cb - 0.4681 * cr, y + 1.8556 * cb), axis=-1)
    return np.clip(rgb * 255.0 + 0.5, 0, 255).astype(np.uint8)


def _timecode(seconds: float) -> str:
    m, s = divmod(seconds, 60.0)
    return f"{int(m // 60):d}:{int(m % 60):02d}:{s:06.3f}"


def contact_sheet(file: CodedFile, every: Optional[int] = None, columns: int = 4) -> Any:
    """A ``PIL.Image`` (RGB) of every ``every``-th frame of ``file`` (default: about 24 frames
    over the whole file) in ``columns`` columns. Each thumbnail is labelled with its frame
    number and time; a frame that decoded with an error gets a red border and its error code."""
    Image, ImageDraw = _pillow()
    n = len(file)
    if every is None:
        every = max(1, math.ceil(n / DEFAULT_TILES))
    if every < 1 or columns < 1:
        raise ValueError("every and columns must be at least 1")
    factor = max(2, 2 * round(file.width * float(file.aspect) / THUMB_WIDTH / 2))
    tw = round(file.width // factor * float(file.aspect))
    th = file.height // factor
    thumbs = []  # (thumbnail, frame number, time, error) of each frame drawn
    for picture in file.frames(step=every):
        thumb = Image.fromarray(thumbnail(picture, factor))
        if thumb.size != (tw, th):
            thumb = thumb.resize((tw, th), Image.BILINEAR)
        thumbs.append((thumb, picture.index, picture.time, int(picture.error)))
    errors = sum(1 for t in thumbs if t[3])
    scan = "tff (top fields drawn)" if file.info.interlaced else file.field_order
    header = [f"{os.path.basename(file.path)}   mode {int(file.mode)}  {file.width}x{file.height} "
              f"{file.chroma} {scan}  {float(file.rate):.3f} fps",
              f"{n} frames, every {every}: {len(thumbs)} shown, {errors} with errors"
              + (f", then a partial frame of {file.partial_bytes} bytes" if file.partial_bytes else "")]
    measure = ImageDraw.Draw(Image.new("RGB", (1, 1)))
    text_width = max(measure.textlength(line) for line in header)
    columns = min(columns, len(thumbs))
    rows = math.ceil(len(thumbs) / columns)
    cell_w, cell_h = tw + _GAP, th + _LABEL_ROWS + _GAP
    top = _GAP + len(header) * _LINE_ROWS
    width = max(_GAP + columns * cell_w, math.ceil(text_width) + 2 * _GAP)
    sheet = Image.new("RGB", (width, top + _GAP + rows * cell_h), _BACKGROUND)
    draw = ImageDraw.Draw(sheet)
    for k, line in enumerate(header):
        draw.text((_GAP, _GAP + k * _LINE_ROWS), line, fill=_ERROR_RGB if errors and k else _TEXT_RGB)
    for k, (thumb, index, time, error) in enumerate(thumbs):
        x = _GAP + (k % columns) * cell_w
        y = top + _GAP + (k // columns) * cell_h
        sheet.paste(thumb, (x, y))
        label = f"#{index}  {_timecode(time)}"
        if error:
            draw.rectangle((x - 3, y - 3, x + tw + 2, y + th + 2), outline=_ERROR_RGB, width=3)
            draw.text((x + 4, y + 4), f"ERROR {error}", fill=_ERROR_RGB)
            label += f"  E{error}"
        draw.text((x, y + th + 2), label, fill=_ERROR_RGB if error else _TEXT_RGB)
    return sheet
