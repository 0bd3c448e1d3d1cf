"""Command line: ``python -m tavlin info FILE...`` and ``python -m tavlin contact-sheet IN OUT``.

Exit status: 0 when every decoded frame was clean, 1 when a frame had an error (``info
--decode``), 2 on usage errors and files that are no files of coded frames.
"""
from __future__ import annotations

import argparse
import json
import sys
import warnings
from typing import Optional, Sequence

from .errors import TavlinError, TavlinWarning
from .reader import open as open_file


def _info(args: argparse.Namespace) -> int:
    status = 0
    for path in args.files:
        with open_file(path, args.threads, args.jobs) as f:
            facts = {
                "file": path, "mode": int(f.mode), "width": f.width, "height": f.height,
                "chroma": f.chroma, "entropy_coder": f.info.entropy_coder, "field_order": f.field_order,
                "rate": str(f.rate), "fps": round(float(f.rate), 3),
                "aspect": f"{f.aspect.numerator}:{f.aspect.denominator}",
                "coded_frame_size": f.coded_frame_size, "frames": len(f), "duration": round(f.duration, 3),
                "partial_bytes": f.partial_bytes,
            }
            if args.decode:
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore", TavlinWarning)  # said below
                    errors = [{"frame": p.index, "error": int(p.error), "meaning": p.error.meaning}
                              for p in f if p.error]
                facts["frames_with_errors"] = errors
                if errors:
                    status = 1
        if args.json:
            print(json.dumps(facts))
            continue
        print(f"{path}: mode {facts['mode']}, {f.width}x{f.height} {f.field_order} {f.chroma} "
              f"{facts['entropy_coder']}, {facts['fps']} fps ({f.rate}), sample aspect {facts['aspect']}")
        print(f"  {len(f)} frames of {f.coded_frame_size} bytes, {facts['duration']} s"
              + (f", then a partial frame of {f.partial_bytes} bytes" if f.partial_bytes else ""))
        if args.decode:
            for e in facts["frames_with_errors"]:
                print(f"  frame {e['frame']}: error {e['error']}: {e['meaning']}")
            print(f"  frames with errors: {len(facts['frames_with_errors'])}")
    return status


def _contact_sheet(args: argparse.Namespace) -> int:
    from .contact_sheet import contact_sheet

    with open_file(args.input, args.threads, args.jobs) as f:
        sheet = contact_sheet(f, every=args.every, columns=args.columns)
    try:
        sheet.save(args.output)
    except (OSError, ValueError) as e:
        raise TavlinError(f"{args.output}: cannot write: {e}") from None
    return 0


def main(argv: Optional[Sequence[str]] = None) -> int:
    """Runs the command line ``argv`` (default: the process's) and returns its exit status."""
    parser = argparse.ArgumentParser(prog="python -m tavlin", description="Files of coded frames.")
    sub = parser.add_subparsers(dest="command", required=True)
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("-t", "--threads", type=int, help="worker threads per decoder instance (1..10)")
    common.add_argument("-j", "--jobs", type=int, help="decoder instances decoding frames at once")

    p = sub.add_parser("info", parents=[common], help="mode, size, rate and frames of each file")
    p.add_argument("files", nargs="+")
    p.add_argument("--decode", action="store_true", help="decode every frame and list the frames with errors")
    p.add_argument("--json", action="store_true", help="one JSON object per file")
    p.set_defaults(run=_info)

    p = sub.add_parser("contact-sheet", parents=[common], help="every k-th frame as a grid of thumbnails (PNG)")
    p.add_argument("input")
    p.add_argument("output")
    p.add_argument("-k", "--every", type=int, help="draw every k-th frame (default: about 24 over the file)")
    p.add_argument("-c", "--columns", type=int, default=4)
    p.set_defaults(run=_contact_sheet)

    args = parser.parse_args(argv)
    with warnings.catch_warnings():
        # Warnings about a file (a partial trailing frame) as the command's own messages.
        warnings.showwarning = lambda message, *_: print(f"tavlin: {message}", file=sys.stderr)
        try:
            return args.run(args)
        except (TavlinError, ValueError) as e:
            print(f"tavlin: {e}", file=sys.stderr)
            return 2


if __name__ == "__main__":
    sys.exit(main())
