"""Files of coded frames: iteration (optionally on several instances at once) and indexing."""
from __future__ import annotations

import collections
import concurrent.futures
import os
import threading
import warnings
from fractions import Fraction
from typing import Iterator, Optional

from ._resource import Resource
from .decoder import MAX_THREADS, Decoder, Picture, stype
from .errors import TavlinError, TavlinWarning
from .modes import MODE_BYTE, Mode, ModeInfo, mode_info

#: Worker threads per instance when neither ``threads`` nor ``jobs`` is given (as
#: ``tavlin_decode``): the slice rows of one frame keep a few threads busy, more frames at once
#: use the rest of the machine.
DEFAULT_THREADS = 2
#: Most instances decoding at once by default.
DEFAULT_MAX_JOBS = 8


def threads_and_jobs(threads: Optional[int], jobs: Optional[int]) -> tuple[int, int]:
    """Worker threads per instance and instances, with ``tavlin_decode``'s defaults: threads
    are processors / jobs (1..10) when only ``jobs`` is given, else 2; jobs are processors /
    threads, 1..8."""
    cpus = os.cpu_count() or 1
    if threads is None:
        threads = max(1, min(MAX_THREADS, cpus // jobs)) if jobs else DEFAULT_THREADS
    if jobs is None:
        jobs = max(1, min(DEFAULT_MAX_JOBS, cpus // threads))
    if threads < 1 or jobs < 1:
        raise ValueError(f"threads and jobs must be at least 1, not {threads} and {jobs}")
    return threads, jobs


class CodedFile(Resource):
    """A file of coded frames, all of one stream mode, each ``coded_frame_size`` bytes.

    The mode comes from byte 55 of the first frame (or the ``mode`` argument). Iterating
    yields a ``Picture`` per frame, in order, reading one frame at a time; with ``jobs`` > 1,
    that many instances of ``threads`` workers decode the next frames at once. ``len()`` is
    the number of whole frames; ``file[i]`` decodes frame ``i`` (its bytes start at
    ``i * coded_frame_size``). Bytes after the last whole frame are ``partial_bytes``; an
    iteration that reaches the end of such a file warns (``TavlinWarning``).

    Where a frame has an error, the library leaves the instance's previous picture in the
    macroblocks it could not decode. With several instances that would be another frame than
    the previous one, so such a frame is decoded again, in order, on one more instance that
    holds the previous frame's picture: the pictures are the same whatever ``jobs`` is.
    """

    def __init__(self, path: str | os.PathLike[str], threads: Optional[int] = None, jobs: Optional[int] = None,
                 *, mode: Optional[int] = None, library: Optional[str] = None) -> None:
        self.path = os.fspath(path)
        self.threads, self.jobs = threads_and_jobs(threads, jobs)
        self._library = library
        self._indexing: Optional[Decoder] = None
        self._lock = threading.Lock()
        self._fd: Optional[int] = None
        try:
            self._fd = os.open(self.path, os.O_RDONLY)
        except OSError as e:
            raise TavlinError(f"{self.path}: cannot open: {e.strerror}") from None
        try:
            size = os.fstat(self._fd).st_size
            if mode is None:
                head = os.pread(self._fd, MODE_BYTE + 1, 0)
                if len(head) <= MODE_BYTE:
                    raise TavlinError(f"{self.path}: not a file of coded frames ({size} bytes)")
                try:
                    mode = stype(head)
                except TavlinError as e:
                    raise TavlinError(f"{self.path}: frame 0: {e}") from None
            self.info: ModeInfo = mode_info(mode)
            if size < self.info.coded_frame_size:
                raise TavlinError(f"{self.path}: {size} bytes, less than one coded frame of mode "
                                  f"{int(mode)} ({self.info.coded_frame_size} bytes)")
        except OSError as e:
            self.close()
            raise TavlinError(f"{self.path}: cannot read: {e.strerror}") from None
        except BaseException:
            self.close()
            raise
        info = self.info
        # The mode's facts.
        self.mode: Mode = info.mode
        self.width: int = info.width
        self.height: int = info.height
        self.size: tuple[int, int] = (info.width, info.height)
        #: Frames per second.
        self.rate: Fraction = info.rate
        #: Sample aspect ratio.
        self.aspect: Fraction = info.aspect
        #: ``"tff"`` (interlaced, top field first) or ``"progressive"``.
        self.field_order: str = info.field_order
        self.chroma: str = info.chroma
        self.coded_frame_size: int = info.coded_frame_size
        self._frames = size // info.coded_frame_size
        #: Bytes after the last whole frame (not decoded).
        self.partial_bytes: int = size % self.info.coded_frame_size

    @property
    def duration(self) -> float:
        """Seconds of the whole frames at the mode's frame rate."""
        return float(self._frames / self.info.rate)

    def __len__(self) -> int:
        """Whole frames in the file."""
        return self._frames

    def __repr__(self) -> str:
        return (f"<CodedFile {self.path!r}: mode {int(self.mode)}, {self.width}x{self.height}, "
                f"{self._frames} frames, {self.jobs} jobs of {self.threads} threads>")

    # Reading and decoding.
    def read(self, index: int) -> bytes:
        """The coded bytes of frame ``index`` (negative counts from the end)."""
        i = self._index(index)
        if self._fd is None:
            raise TavlinError(f"{self.path}: the file is closed")
        n = self.info.coded_frame_size
        data = os.pread(self._fd, n, i * n)
        if len(data) != n:
            raise TavlinError(f"{self.path}: frame {i}: read {len(data)} of {n} bytes (the file shrank)")
        return data

    def _index(self, index: int) -> int:
        i = int(index)
        if i < 0:
            i += self._frames
        if not 0 <= i < self._frames:
            raise IndexError(f"{self.path}: frame {index} out of range ({self._frames} frames)")
        return i

    def _decoder_for_indexing(self) -> Decoder:
        if self._indexing is None:
            self._indexing = Decoder(self.mode, self.threads, library=self._library)
        return self._indexing

    def __getitem__(self, index: int) -> Picture:
        if isinstance(index, slice):
            raise TypeError("index a file by frame number; frames(start, stop, step) iterates over a range")
        i = self._index(index)
        with self._lock:
            return self._decoder_for_indexing().decode_picture(self.read(i), index=i)

    def __iter__(self) -> Iterator[Picture]:
        return self.frames()

    def frames(self, start: int = 0, stop: Optional[int] = None, step: int = 1) -> Iterator[Picture]:
        """Pictures of the frames ``range(len(self))[start:stop:step]``, in that order.

        Each iteration decodes on instances of its own, closed when it ends."""
        indices = range(self._frames)[start:stop:step]
        jobs = min(self.jobs, max(1, len(indices)))
        decoders: list[Decoder] = []
        try:
            for _ in range(jobs):
                decoders.append(Decoder(self.mode, self.threads, library=self._library))
            if jobs == 1:
                for i in indices:
                    yield decoders[0].decode_picture(self.read(i), index=i)
            else:
                yield from self._frames_ahead(indices, decoders)
        finally:
            for d in decoders:
                d.close()
        if self.partial_bytes and (not indices or indices[-1] == self._frames - 1):
            warnings.warn(f"{self.path}: ends in a partial frame of {self.partial_bytes} bytes (not decoded)",
                          TavlinWarning, stacklevel=2)

    def _frames_ahead(self, indices: range, decoders: list[Decoder]) -> Iterator[Picture]:
        jobs = len(decoders)
        # Frame k of the sequence goes to instance k % jobs; at most jobs frames are in
        # flight, so an instance has finished its previous frame before it gets the next. The
        # next frame is handed out before a picture is yielded, so that all instances decode
        # while the caller looks at it.
        pending: collections.deque = collections.deque()
        replay = _Replay(self, decoders)
        with concurrent.futures.ThreadPoolExecutor(jobs, thread_name_prefix="tavlin") as pool:
            try:
                for k, i in enumerate(indices):
                    ready = replay.collect(*pending.popleft()) if len(pending) == jobs else None
                    frame = self.read(i)
                    pending.append((i, frame, pool.submit(decoders[k % jobs].decode_picture, frame, None, i)))
                    if ready is not None:
                        yield ready
                while pending:
                    yield replay.collect(*pending.popleft())
            finally:
                for _, _, future in pending:
                    future.cancel()
                concurrent.futures.wait([f for _, _, f in pending])

    def close(self) -> None:
        """Closes the file and the decoder instances."""
        with self._lock:
            if self._indexing is not None:
                self._indexing.close()
                self._indexing = None
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None

    def _holds_resources(self) -> bool:
        return self._fd is not None or self._indexing is not None

    def __enter__(self) -> "CodedFile":
        return self


class _Replay:
    """Pictures of an iteration on several instances, in order, with the frames that had an
    error decoded again on one more instance that holds the previous frame's picture."""

    def __init__(self, file: CodedFile, decoders: list[Decoder]) -> None:
        self.file = file
        self.decoders = decoders  # the iteration's instances: the replaying one joins them
        self.decoder: Optional[Decoder] = None
        self.previous: Optional[tuple[int, bytes]] = None
        self.replayed_at = -1

    def collect(self, i: int, frame: bytes, future: concurrent.futures.Future) -> Picture:
        picture = future.result()
        if picture.error:
            if self.decoder is None:
                f = self.file
                self.decoder = Decoder(f.mode, f.threads, library=f._library)
                self.decoders.append(self.decoder)
            # The previous frame had no error (it decodes every macroblock), or it had one
            # and was decoded here already.
            if self.previous is not None and self.replayed_at != self.previous[0]:
                self.decoder.decode(self.previous[1])
            picture = self.decoder.decode_picture(frame, index=i)
            self.replayed_at = i
        self.previous = (i, frame)
        return picture


def open(path: str | os.PathLike[str], threads: Optional[int] = None, jobs: Optional[int] = None,
         *, mode: Optional[int] = None, library: Optional[str] = None) -> CodedFile:
    """Opens a file of coded frames (see ``CodedFile``); ``TavlinError`` when it is none.

    ``threads`` worker threads per instance and ``jobs`` instances decoding at once default
    as ``tavlin_decode``'s (2 threads, processors / 2 instances, at most 8)."""
    return CodedFile(path, threads, jobs, mode=mode, library=library)
