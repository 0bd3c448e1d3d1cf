"""Shared fixtures: the reference corpus and its manifest, the library builds, and files of
coded frames made from corpus frames."""
from __future__ import annotations

import collections
import os
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
SAMPLE = HERE.parent.parent / "samples" / "sample_720p_422.bin"


def corpus_dir() -> Path | None:
    for place in (os.environ.get("TAVLIN_CORPUS"), HERE.parent.parent.parent / "shared" / "corpus"):
        if place and (Path(place) / "manifest.tsv").is_file():
            return Path(place)
    return None


@pytest.fixture(scope="session")
def corpus() -> Path:
    place = corpus_dir()
    if place is None:
        message = "reference corpus not found (../shared/corpus or $TAVLIN_CORPUS)"
        if os.environ.get("TAVLIN_REQUIRE_CORPUS") == "1":
            pytest.fail(message)
        pytest.skip(message)
    return place


@pytest.fixture(scope="session")
def manifest(corpus: Path) -> dict[tuple[str, int], dict[str, str]]:
    """(file, frame) -> {kind: md5}."""
    entries: dict = collections.defaultdict(dict)
    for line in (corpus / "manifest.tsv").read_text().splitlines():
        name, _mode, frame, kind, md5 = line.split("\t")
        entries[(name, int(frame))][kind] = md5
    return entries


@pytest.fixture(scope="session")
def r10_library() -> str:
    path = os.environ.get("TAVLIN_R10_LIBRARY")
    if not path:
        pytest.skip("TAVLIN_R10_LIBRARY not set (ctest sets it to the release 1.0 build)")
    return path


def concatenate(out: Path, parts: list[bytes]) -> Path:
    out.write_bytes(b"".join(parts))
    return out

