"""vdchorus: the mono chorus of the vdchorus plug-in, over NumPy arrays.

The same engine and parameter rules as the plug-in: for the same input,
sample rate, block partition and values the output equals the plug-in's
bit for bit.

    import numpy, vdchorus
    chorus = vdchorus.Chorus(48000, rate=0.8, depth=60, type=2)
    y = chorus.process(x)                 # x: float32, shape (n,) or (channels, n)
    vdchorus.render_file("in.wav", "out.wav", rate=0.8, depth=60)

Chorus(sample_rate, rate=1.0, depth=50.0, type=1, block_size=512)
    rate    Hz, 0.01 to 20;  depth  %, 0 to 100;  type  1 or 2.
    Values are held as the plug-in holds them (32-bit floats, Type a whole
    number); one outside its range, a NaN, or a Type between 1 and 2 is a
    ValueError, anything that is not a real number a TypeError.  A value set
    between process() calls takes effect at the start of the next block.

    process(x, out=None)
        x: float32 samples, shape (n,) or (channels, n); each channel runs
        through its own chorus, as one plug-in per channel of a track.  The
        samples go through in blocks of block_size, the last one shorter; each
        call starts a new block.  Returns a new array, or writes into `out`
        (float32, x's shape, C-contiguous; it may be x itself).  An input
        that is not C-contiguous is read through a contiguous copy.  Other
        dtypes are refused (TypeError), not converted.  The channel count is
        fixed by the first call: a different one is a ValueError until
        reset().  The GIL is released while the samples are processed.
    reset()
        As the plug-in's re-activation: delay memory cleared, oscillator at
        its start, the values in effect reached at once; the next process()
        may have another channel count.
    state
        The plug-in's 12 state bytes (Rate, Depth, Type as little-endian
        32-bit floats).  Loading rounds and clamps the values as the plug-in
        does; a state of another length, or holding a NaN, is a ValueError.

read_vstpreset(path) -> bytes, write_vstpreset(path, state_or_chorus)
    The state bytes of a .vstpreset file of the plug-in, and such a file.
render_file(in_path, out_path, ...) -> Rendered
    An audio file through the chorus, written atomically (see its help).
"""

from ._vdchorus import STATE_BYTES, Chorus, __version__
from ._files import Rendered, read_vstpreset, render_file, write_vstpreset

__all__ = ["Chorus", "Rendered", "STATE_BYTES", "read_vstpreset", "render_file", "write_vstpreset"]
