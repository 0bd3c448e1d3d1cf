"""Contact sheets: every k-th frame of a file as a grid of thumbnails with frame numbers,
times and error marks (Pillow draws the text and writes the PNG)."""
from __future__ import annotations

import math
import os
from typing import Any, Optional

import numpy as np

from .decoder import Picture
from .errors import TavlinError
from .reader import CodedFile

#: Display width of a thumbnail in pixels, before rounding to the picture's decimation.
THUMB_WIDTH = 320
#: Thumbnails on a sheet when ``every`` is not given.
DEFAULT_TILES = 24

_LABEL_ROWS = 14
_GAP = 6
_HEADER_ROWS = 20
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
    luma grid: box means of the 10-bit planes, then BT.709 limited range to RGB."""
    y = _box_mean(picture.y, factor, factor)
    chroma_rows = picture.cb.shape[0] != picture.y.shape[0]  # 4:2:0: half the rows
    fy = factor // 2 if chroma_rows else factor
    cb = _box_mean(picture.cb, fy, factor // 2)
    cr = _box_mean(picture.cr, fy, factor // 2)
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
    tiles = len(range(0, n, every))
    columns = min(columns, tiles)
    rows = math.ceil(tiles / columns)
    cell_w, cell_h = tw + _GAP, th + _LABEL_ROWS + _GAP
    sheet = Image.new("RGB", (_GAP + columns * cell_w, _HEADER_ROWS + _GAP + rows * cell_h), (24, 24, 24))
    draw = ImageDraw.Draw(sheet)
    errors = 0
    for k, picture in enumerate(file.frames(step=every)):
        x = _GAP + (k % columns) * cell_w
        y = _HEADER_ROWS + _GAP + (k // columns) * cell_h
        thumb = Image.fromarray(thumbnail(picture, factor))
        if thumb.size != (tw, th):
            thumb = thumb.resize((tw, th), Image.BILINEAR)
        sheet.paste(thumb, (x, y))
        label = f"#{picture.index}  {_timecode(picture.time)}"
        colour = (220, 220, 220)
        if picture.error:
            errors += 1
            draw.rectangle((x - 3, y - 3, x + tw + 2, y + th + 2), outline=_ERROR_RGB, width=3)
            draw.text((x + 4, y + 4), f"ERROR {int(picture.error)}", fill=_ERROR_RGB)
            label += f"  E{int(picture.error)}"
            colour = _ERROR_RGB
        draw.text((x, y + th + 2), label, fill=colour)
    header = (f"{os.path.basename(file.path)}   mode {int(file.mode)}  {file.width}x{file.height} "
              f"{file.chroma} {file.field_order}  {float(file.rate):.3f} fps   {n} frames, every {every}: "
              f"{tiles} shown, {errors} with errors"
              + (f"   then a partial frame of {file.partial_bytes} bytes" if file.partial_bytes else ""))
    draw.text((_GAP, 5), header, fill=(240, 240, 240) if not errors else _ERROR_RGB)
    return sheet
