"""Files of coded frames: iteration, damaged and partial frames, decoding ahead on several
instances, indexing, and the mode's facts as attributes."""
from __future__ import annotations

import json
import os
import random
import subprocess
import warnings
from fractions import Fraction

import numpy as np
import pytest

import tavlin

MODE = 40
SIZE = tavlin.mode_info(MODE).coded_frame_size
DAMAGED, FOREIGN, PARTIAL = 2, 5, 1000


@pytest.fixture(scope="module")
def damaged_file(corpus, tmp_path_factory):
    """Eight frames of mode 40; frame 2 with a stretch of its slice data overwritten, frame 5
    saying mode 35 in its mode byte; then 1000 bytes of a ninth frame."""
    frames = []
    for kind in ("testsrc2", "forest", "mandel", "bars"):
        data = (corpus / f"m{MODE:02d}_{kind}.bin").read_bytes()
        frames += [bytearray(data[i:i + SIZE]) for i in range(0, len(data), SIZE)]
    rng = random.Random(7)
    frames[DAMAGED][60000:62000] = bytes(rng.randrange(256) for _ in range(2000))
    frames[FOREIGN][55] = 35
    path = tmp_path_factory.mktemp("files") / "damaged.bin"
    path.write_bytes(b"".join(frames) + bytes(frames[0][:PARTIAL]))
    return path


def decode_all(path, **kw):
    with pytest.warns(tavlin.TavlinWarning, match="partial frame of 1000 bytes"):
        with tavlin.open(path, **kw) as f:
            return list(f)


def test_damaged_and_partial_frames(damaged_file):
    with tavlin.open(damaged_file, threads=2, jobs=1) as f:
        assert len(f) == 8 and f.partial_bytes == PARTIAL
    pictures = decode_all(damaged_file, threads=2, jobs=1)
    assert [p.index for p in pictures] == list(range(8))
    errors = {p.index: p.error for p in pictures if p.error}
    assert set(errors) == {DAMAGED, FOREIGN}
    assert errors[FOREIGN] == tavlin.ErrorCode.MODE_MISMATCH
    assert errors[DAMAGED] in (tavlin.ErrorCode.SLICE_STRUCTURE, tavlin.ErrorCode.SLICE_DATA)
    assert [p.time for p in pictures] == pytest.approx([i * 1001 / 60000 for i in range(8)])


@pytest.mark.parametrize("jobs,step", [(3, 1), (8, 1), (2, 3)])
def test_decoding_ahead_gives_the_pictures_of_one_instance(damaged_file, jobs, step):
    """In order, and equal to one instance's pictures, the damaged frames included (they are
    decoded again after the previous frame)."""
    def pictures(jobs):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", tavlin.TavlinWarning)
            with tavlin.open(damaged_file, threads=1, jobs=jobs) as f:
                return list(f.frames(step=step))

    one, many = pictures(1), pictures(jobs)
    assert [p.index for p in many] == list(range(0, 8, step))
    for a, b in zip(one, many):
        assert a.error == b.error
        assert np.array_equal(a.data, b.data), f"frame {a.index}"


def test_an_iteration_left_early_frees_its_instances(damaged_file):
    with tavlin.open(damaged_file, threads=1, jobs=4) as f:
        for k in range(20):
            it = iter(f)
            next(it)
            it.close()
        assert next(iter(f)).index == 0


def test_indexing(damaged_file):
    with tavlin.open(damaged_file, threads=2, jobs=1) as f:
        with pytest.warns(tavlin.TavlinWarning):
            pictures = list(f)
        data = damaged_file.read_bytes()
        for i in (0, 3, 7, -1, -8):
            p = f[i]
            assert p.index == i % 8 and p.time == pytest.approx((i % 8) * 1001 / 60000)
            assert np.array_equal(p.data, pictures[i].data)
            assert f.read(i) == data[(i % 8) * SIZE:(i % 8 + 1) * SIZE]
        for bad in (8, -9):
            with pytest.raises(IndexError, match="out of range"):
                f[bad]
        with pytest.raises(TypeError):
            f[1:3]


@pytest.mark.parametrize("mode", [int(m) for m in tavlin.Mode])
def test_attributes_match_tavlin_info(mode, corpus):
    tool = os.environ.get("TAVLIN_INFO")
    if not tool:
        pytest.skip("TAVLIN_INFO not set (ctest sets it to the built tavlin_info)")
    path = corpus / f"m{mode:02d}_bars.bin"
    facts = json.loads(subprocess.run([tool, "--json", str(path)], check=True, capture_output=True, text=True).stdout)
    with tavlin.open(path) as f:
        assert (int(f.mode), f.width, f.height, f.chroma, f.info.entropy_coder, f.coded_frame_size, len(f)) == (
            facts["mode"], facts["width"], facts["height"], facts["chroma"], facts["entropy_coder"],
            facts["coded_frame_size"], len(facts["frames"]))
        assert f.rate == Fraction(facts["frame_rate"])
        assert f.aspect == Fraction(facts["sample_aspect"].replace(":", "/"))
        assert f.field_order == ("tff" if facts["scan"] == "interlaced" else "progressive")
        assert f.size == (f.width, f.height) and f.duration == pytest.approx(2 / float(f.rate))
