"""Functions the batch tests hand to cluster workers (they must be importable
there, so they live in a module of their own rather than in the test file)."""

import os
import time

import vdchorus


def render_or_die(in_path, out_path, **params):
    """vdchorus.render_file, except that a file whose name starts with "die"
    ends the worker process on the spot, as a crash in the middle of a render
    would.  It first waits a little, so that the scheduler has sent the
    worker the next file too, which dies with it."""
    if os.path.basename(in_path).startswith("die"):
        time.sleep(0.3)
        with open(out_path, "wb") as f:
            f.write(b"RIFF half a file")
        os._exit(70)
    return vdchorus.render_file(in_path, out_path, **params)
