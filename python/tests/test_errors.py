"""Bad input: files that hold no coded frames, modes that do not exist, closed decoders,
buffers of the wrong size, formats and depths the library refuses."""
from __future__ import annotations

import hashlib

import numpy as np
import pytest

import tavlin
from conftest import SAMPLE

MODE = 40  # the bundled sample's mode
SIZE = tavlin.mode_info(MODE).coded_frame_size


@pytest.fixture(scope="module")
def frame() -> bytes:
    return SAMPLE.read_bytes()[:SIZE]


@pytest.mark.parametrize("content,message", [
    (b"", "not a file of coded frames"),
    (b"hello, world\n" * 100, "not a coded frame: byte 55"),
    (bytes(SIZE * 2), "not a coded frame: byte 55 holds mode 0"),
    (bytes(55) + bytes([MODE]) + bytes(100), "less than one coded frame of mode 40"),
])
def test_a_file_of_no_coded_frames(tmp_path, content, message):
    path = tmp_path / "in.bin"
    path.write_bytes(content)
    with pytest.raises(tavlin.TavlinError, match=message) as e:
        tavlin.open(path)
    assert str(path) in str(e.value)


def test_a_missing_file_and_a_folder(tmp_path):
    with pytest.raises(tavlin.TavlinError, match="cannot open"):
        tavlin.open(tmp_path / "missing.bin")
    with pytest.raises(tavlin.TavlinError, match="cannot read: Is a directory"):
        tavlin.open(tmp_path)


@pytest.mark.parametrize("mode", [0, 5, 42, 64, -1])
def test_a_mode_that_does_not_exist(mode, tmp_path):
    with pytest.raises(ValueError, match="is not a stream mode"):
        tavlin.Decoder(mode)
    path = tmp_path / "in.bin"
    path.write_bytes(SAMPLE.read_bytes())
    with pytest.raises(ValueError, match="is not a stream mode"):
        tavlin.open(path, mode=mode)


def test_a_closed_decoder(frame):
    d = tavlin.Decoder(MODE, threads=1)
    d.decode(frame, format="yuy2")
    d.close()
    d.close()
    assert d.closed
    with pytest.raises(tavlin.TavlinError, match="closed decoder") as e:
        d.decode(frame, format="yuy2")
    assert e.value.code == tavlin.ErrorCode.INVALID_HANDLE


def test_buffers_of_the_wrong_size(frame):
    with tavlin.Decoder(MODE, threads=1) as d:
        for bad in (frame[:-1], frame + b"\0", b""):
            with pytest.raises(ValueError, match=f"has {SIZE} bytes, not {len(bad)}"):
                d.decode(bad, format="yuy2")
        shape = d.layout("yuy2", 10).shape
        for out in (np.empty(shape, np.uint8), np.empty(shape[:-1], np.uint16), np.empty((1,), np.uint16)):
            with pytest.raises(ValueError, match="out must be uint16 of shape"):
                d.decode(frame, format="yuy2", out=out)
        strided = np.empty((shape[0], shape[1] * 2, 2), np.uint16)[:, ::2]
        with pytest.raises(ValueError, match="C-contiguous"):
            d.decode(frame, format="yuy2", out=strided)
        readonly = np.empty(shape, np.uint16)
        readonly.flags.writeable = False
        with pytest.raises(ValueError, match="writable"):
            d.decode(frame, format="yuy2", out=readonly)
        # A frame that is not contiguous is copied; a numpy frame is taken as it is.
        doubled = np.repeat(np.frombuffer(frame, np.uint8), 2)
        a = d.decode(doubled[::2], format="v216")
        b = d.decode(np.frombuffer(frame, np.uint8), format="v216")
        assert np.array_equal(a, b)


@pytest.mark.parametrize("format,depth,code", [
    ("rgb", 10, tavlin.ErrorCode.OUTPUT_FORMAT), (7, 10, tavlin.ErrorCode.OUTPUT_FORMAT),
    ("yuy2", 9, tavlin.ErrorCode.BIT_DEPTH), ("planar10", 8, tavlin.ErrorCode.BIT_DEPTH),
])
def test_formats_and_depths_refused(frame, format, depth, code):
    with tavlin.Decoder(MODE, threads=1) as d:
        with pytest.raises(tavlin.TavlinError) as e:
            d.decode(frame, format=format, depth=depth)
        assert e.value.code == code


def test_release_1_0_refuses_the_planar_10_bit_output(frame, r10_library, corpus, manifest):
    with tavlin.Decoder(MODE, threads=2, library=r10_library) as d:
        assert d.version == (1, 0)
        with pytest.raises(tavlin.TavlinError, match="does not write the planar 10-bit output") as e:
            d.decode(frame)
        assert e.value.code == tavlin.ErrorCode.OUTPUT_FORMAT
        # Its packed output is its own (unclamped): the corpus has its checksums.
        out = d.decode((corpus / "m40_forest.bin").read_bytes()[:SIZE], format="yuy2", depth=10)
        assert hashlib.md5(out).hexdigest() == manifest[("m40_forest.bin", 0)]["r10_yuy2_10"]


def test_release_1_0_errors(frame, r10_library):
    """Release 1.0 returns success when only slices had errors, and writes nothing for a frame
    of another mode: the error is still set, and the buffer is zeros or as supplied."""
    damaged = bytearray(frame)
    damaged[60000:62000] = bytes(range(250)) * 8
    foreign = bytearray(frame)
    foreign[55] = 41
    with tavlin.Decoder(MODE, threads=2, library=r10_library) as d:
        assert not d.decode(foreign, format="yuy2").any()
        assert d.last_error == tavlin.ErrorCode.MODE_MISMATCH
        supplied = np.full(d.layout("yuy2", 10).shape, 0x1234, np.uint16)
        d.decode(foreign, format="yuy2", out=supplied)
        assert (supplied == 0x1234).all()
        d.decode(damaged, format="yuy2")
        assert d.last_error.is_stream_error
    with tavlin.Decoder(MODE, threads=2) as d:  # release 1.1 says so in its return value too
        d.decode(damaged, format="yuy2")
        assert d.last_error.is_stream_error


def test_stype(frame):
    assert tavlin.stype(frame) is tavlin.Mode.M1280x720P_236032
    assert tavlin.stype(memoryview(frame)[:56]) == MODE
    with pytest.raises(tavlin.TavlinError, match="byte 55 holds mode 0"):
        tavlin.stype(bytes(SIZE))
    with pytest.raises(tavlin.TavlinError, match="55 bytes hold none"):
        tavlin.stype(frame[:55])


def test_a_library_that_cannot_be_loaded(tmp_path):
    with pytest.raises(tavlin.TavlinError, match="no such file"):
        tavlin.load_library(tmp_path / "libTavlinDecoder.so.1")
    (tmp_path / "junk.so").write_bytes(b"not a library")
    with pytest.raises(tavlin.TavlinError, match="cannot load"):
        tavlin.load_library(tmp_path / "junk.so")
