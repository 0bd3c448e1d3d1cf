"""Every corpus frame through Decoder: the planes of the picture against the reference
decoder's macroblock CRCs and planes, the packed and planar formats against the corpus md5s."""
from __future__ import annotations

import hashlib
import lzma
import zlib

import numpy as np
import pytest

import tavlin

MODES = [int(m) for m in tavlin.Mode]
KINDS = ("testsrc2", "forest", "mandel", "bars")
# Manifest kind -> (format, depth) of the decode call.
FORMATS = {"yuy2_10": ("yuy2", 10), "uyvy_10": ("uyvy", 10), "v216": ("v216", 10),
           "yuy2_8": ("yuy2", 8), "uyvy_8": ("uyvy", 8), "planar": ("planar", 8)}


def frames_of(path, size):
    data = path.read_bytes()
    assert len(data) % size == 0
    return [data[i:i + size] for i in range(0, len(data), size)]


def macroblock_crcs(picture: tavlin.Picture, mb_rows: int) -> list[int]:
    """CRC-32 of each macroblock of the first ``mb_rows`` rows, as the corpus computes them:
    its 16x16 luma samples, then its Cb rows, then its Cr rows, as 16-bit little-endian words."""
    chroma_rows = 16 * picture.cb.shape[0] // picture.y.shape[0]
    cols = picture.y.shape[1] // 16

    def blocks(plane, h, w):
        return plane[:mb_rows * h, :cols * w].reshape(mb_rows, h, cols, w).transpose(0, 2, 1, 3).reshape(mb_rows, cols, h * w)

    mbs = np.concatenate((blocks(picture.y, 16, 16), blocks(picture.cb, chroma_rows, 8),
                          blocks(picture.cr, chroma_rows, 8)), axis=2).astype("<u2")
    mbs = np.ascontiguousarray(mbs.reshape(mb_rows * cols, -1))
    return [zlib.crc32(mb) for mb in mbs]


@pytest.mark.parametrize("mode", MODES)
def test_corpus_frames_of_mode(mode, corpus, manifest):
    info = tavlin.mode_info(mode)
    packed = {kind: None for kind in FORMATS}  # one output array per format, passed as out=
    with tavlin.Decoder(mode, threads=4) as decoder:
        picture = None
        for kind in KINDS:
            name = f"m{mode:02d}_{kind}.bin"
            crc_lines = (corpus / f"m{mode:02d}_{kind}.mbcrc").read_text().splitlines()
            for index, frame in enumerate(frames_of(corpus / name, info.coded_frame_size)):
                picture = decoder.decode(frame, out=picture)
                assert picture.error == tavlin.ErrorCode.OK and picture.mode == mode
                assert picture.y.shape == (info.height, info.width)
                assert picture.cb.shape == picture.cr.shape == (info.chroma_height, info.chroma_width)
                # The 1080-line modes decode 1088 rows: their last macroblock row is cut.
                mb_rows = info.height // 16
                expected = [int(c, 16) for c in crc_lines[index].split()]
                got = macroblock_crcs(picture, mb_rows)
                first_bad = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), None)
                assert first_bad is None, f"{name} frame {index}: macroblock {first_bad} differs"
                for mkind, (fmt, depth) in FORMATS.items():
                    out = decoder.decode(frame, format=fmt, depth=depth, out=packed[mkind])
                    assert packed[mkind] is None or out is packed[mkind]
                    packed[mkind] = out
                    assert out.shape == decoder.layout(fmt, depth).shape
                    assert hashlib.md5(out).hexdigest() == manifest[(name, index)][mkind], f"{name} {index} {mkind}"


@pytest.mark.parametrize("mode", MODES)
def test_frame_planes_with_the_cut_rows(mode, corpus):
    """Frame 0 of the test pattern sample by sample against the reference planes (all the
    rows the picture has, the bottom rows of the 1080-line modes included)."""
    info = tavlin.mode_info(mode)
    coded_rows = (info.height + 15) // 16 * 16
    chroma_coded_rows = coded_rows // 2 if info.chroma == "4:2:0" else coded_rows
    ref = np.frombuffer(lzma.decompress((corpus / f"m{mode:02d}_testsrc2.f0.planes.xz").read_bytes()), "<u2")
    luma = info.width * coded_rows
    chroma = info.chroma_width * chroma_coded_rows
    assert ref.size == luma + 2 * chroma
    frame = (corpus / f"m{mode:02d}_testsrc2.bin").read_bytes()[:info.coded_frame_size]
    with tavlin.Decoder(mode, threads=2) as decoder:
        p = decoder.decode(frame)
    np.testing.assert_array_equal(p.y, ref[:luma].reshape(coded_rows, info.width)[:info.height])
    for plane, start in ((p.cb, luma), (p.cr, luma + chroma)):
        full = ref[start:start + chroma].reshape(chroma_coded_rows, info.chroma_width)
        np.testing.assert_array_equal(plane, full[:info.chroma_height])
