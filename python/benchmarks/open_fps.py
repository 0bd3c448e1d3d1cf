"""Frames per second of iterating tavlin.open over a file against tavlin_decode --muxer null
at the same threads and jobs, alternating the two for a few rounds (medians).

usage: python open_fps.py FILE TAVLIN_DECODE [--threads T] [--jobs J] [--rounds R]
"""
from __future__ import annotations

import argparse
import statistics
import subprocess
import time

import tavlin


def python_fps(path: str, threads: int, jobs: int) -> float:
    with tavlin.open(path, threads=threads, jobs=jobs) as f:
        start = time.perf_counter()
        n = sum(1 for _ in f)
        return n / (time.perf_counter() - start)


def tool_fps(tool: str, path: str, threads: int, jobs: int, frames: int) -> float:
    start = time.perf_counter()
    subprocess.run([tool, "--muxer", "null", "-q", "--threads", str(threads), "--jobs", str(jobs), path], check=True)
    return frames / (time.perf_counter() - start)


def main() -> None:
    p = argparse.ArgumentParser()
    p.add_argument("file")
    p.add_argument("tool")
    p.add_argument("--threads", type=int, default=2)
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--rounds", type=int, default=5)
    a = p.parse_args()
    with tavlin.open(a.file) as f:
        frames = len(f)
    ours, tool = [], []
    for _ in range(a.rounds):
        ours.append(python_fps(a.file, a.threads, a.jobs))
        tool.append(tool_fps(a.tool, a.file, a.threads, a.jobs, frames))
    mo, mt = statistics.median(ours), statistics.median(tool)
    print(f"{frames} frames, {a.jobs} jobs x {a.threads} threads: tavlin.open {mo:.1f} fps, "
          f"tavlin_decode {mt:.1f} fps, ratio {mo / mt:.3f} (rounds: open {[round(x) for x in ours]}, "
          f"tool {[round(x) for x in tool]})")


if __name__ == "__main__":
    main()
