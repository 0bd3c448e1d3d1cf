"""python -m tavlin info and contact-sheet."""
from __future__ import annotations

import json
import subprocess
import sys

import pytest

from conftest import SAMPLE


def run(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "tavlin", *args], capture_output=True, text=True, timeout=300)


def test_info():
    r = run("info", str(SAMPLE))
    assert r.returncode == 0, r.stderr
    assert "mode 40, 1280x720 progressive 4:2:2 CAVLC, 59.94 fps (60000/1001)" in r.stdout
    assert "2 frames of 236032 bytes" in r.stdout
    facts = json.loads(run("info", "--json", str(SAMPLE)).stdout)
    assert (facts["mode"], facts["frames"], facts["rate"], facts["partial_bytes"]) == (40, 2, "60000/1001", 0)


@pytest.fixture
def foreign_frame_file(tmp_path):
    """The sample with its frame 1 saying another mode, and 10 bytes of a third frame."""
    data = bytearray(SAMPLE.read_bytes())
    data[236032 + 55] = 41
    path = tmp_path / "in.bin"
    path.write_bytes(bytes(data) + b"\0" * 10)
    return path


def test_info_lists_the_frames_with_errors(foreign_frame_file):
    r = run("info", "--decode", str(foreign_frame_file))
    assert r.returncode == 1
    assert "frame 1: error 8: the coded frame carries another stream mode" in r.stdout
    assert "then a partial frame of 10 bytes" in r.stdout and "frames with errors: 1" in r.stdout
    assert "Warning" not in r.stderr


def test_contact_sheet(foreign_frame_file, tmp_path):
    Image = pytest.importorskip("PIL.Image")
    out = tmp_path / "sheet.png"
    r = run("contact-sheet", "--columns", "4", str(foreign_frame_file), str(out))
    assert r.returncode == 0, r.stderr
    assert r.stderr == f"tavlin: {foreign_frame_file}: ends in a partial frame of 10 bytes (not decoded)\n"
    with Image.open(out) as sheet:
        # Two 320x180 thumbnails side by side (two columns for two frames) below two header
        # lines, with gaps and labels; at least as wide as the header.
        width, height = sheet.size
        assert width >= 6 + 2 * 326 and height == 6 + 2 * 12 + 6 + 180 + 14 + 6
        rgb = sheet.convert("RGB")
    top = 6 + 2 * 12 + 6
    # The thumbnails hold the picture, not the background.
    assert len(set(rgb.crop((6, top, 326, top + 180)).getdata())) > 100
    # Frame 1 had an error: a red border around its thumbnail; frame 0 has none.
    assert rgb.getpixel((332 - 2, top + 90)) == (230, 30, 30)
    assert rgb.getpixel((6 - 2, top + 90)) == (24, 24, 24)


@pytest.mark.parametrize("args,message", [
    (("info", "/nonexistent.bin"), "cannot open"),
    (("contact-sheet", str(SAMPLE), "/nonexistent/dir/out.png"), "cannot write"),
])
def test_errors_exit_2(args, message):
    r = run(*args)
    assert r.returncode == 2 and message in r.stderr and "Traceback" not in r.stderr
