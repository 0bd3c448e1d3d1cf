"""A decode call releases the GIL: decoders in several Python threads run at once."""
from __future__ import annotations

import os
import threading
import time

import pytest

import tavlin
from conftest import SAMPLE

THREADS = 4
FRAMES = 40


def processors() -> int:
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)


@pytest.mark.skipif(processors() < THREADS, reason=f"needs {THREADS} processors")
def test_threads_decode_at_once():
    """Four threads with a one-worker decoder each, against one such thread: with the GIL
    held during decoding they take four times as long or more; they must take less than three
    times (a generous bound for a shared machine: unloaded it is close to one)."""
    size = tavlin.mode_info(40).coded_frame_size
    frame = SAMPLE.read_bytes()[:size]
    decoders = [tavlin.Decoder(40, threads=1) for _ in range(THREADS)]
    outs = [d.decode(frame, format="yuy2") for d in decoders]  # warm-up, and the buffers

    def run(k: int) -> None:
        for _ in range(FRAMES):
            decoders[k].decode(frame, format="yuy2", out=outs[k])

    def timed(n: int) -> float:
        workers = [threading.Thread(target=run, args=(k,)) for k in range(n)]
        start = time.perf_counter()
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        return time.perf_counter() - start

    try:
        # The better of two rounds each, so that one slow moment of the host does not decide.
        one = min(timed(1) for _ in range(2))
        many = min(timed(THREADS) for _ in range(2))
    finally:
        for d in decoders:
            d.close()
    ratio = many / one
    print(f"{THREADS} threads x {FRAMES} frames: {many:.3f} s; 1 thread: {one:.3f} s; ratio {ratio:.2f}")
    assert ratio < 3.0, f"{THREADS} threads took {ratio:.2f} times one thread's time"
