"""Files: audio through the chorus, and .vstpreset files of the plug-in."""

import os
import stat
import tempfile
from typing import NamedTuple, Optional

from . import _vdchorus

# Files are read and written a whole number of blocks at a time, some 16384
# frames or more, as vdchorus-render does.
_CHUNK_FRAMES = 16384
_LARGEST_PRESET = 64 << 20
# Extensions that are not soundfile's name of their container, and the
# sample encoding an extension implies.
_EXTENSIONS = {"AIF": ("AIFF", None), "AIFC": ("AIFF", None), "OGA": ("OGG", None),
               "OPUS": ("OGG", "OPUS"), "MP3": ("MP3", "MPEG_LAYER_III")}


class Rendered(NamedTuple):
    """What render_file wrote."""

    frames: int
    sample_rate: int
    channels: int
    format: str  # soundfile's name of the container, e.g. "WAV"
    subtype: str  # and of the samples, e.g. "PCM_24"

    @property
    def seconds(self) -> float:
        return self.frames / self.sample_rate


def _check_output(path):
    """Refuses an output that is not a regular file or cannot be written (a
    link counts as the file it points to)."""
    try:
        st = os.stat(path)
    except FileNotFoundError:
        return
    if stat.S_ISDIR(st.st_mode):
        raise IsADirectoryError(f"{path} is a folder")
    if not stat.S_ISREG(st.st_mode):
        raise ValueError(f"{path} is not a regular file (a device, FIFO or socket); name a file")
    if not os.access(path, os.W_OK):
        raise PermissionError(f"{path} is read-only")


class _PendingFile:
    """A temporary file beside `path`, renamed into place by commit() and
    removed when the work fails; a symlinked `path` replaces the file the
    link points to."""

    def __init__(self, path):
        self.path = os.path.realpath(path)
        folder = os.path.dirname(self.path) or "."
        fd, self.temporary = tempfile.mkstemp(
            dir=folder, prefix="." + os.path.basename(self.path) + ".", suffix=".part")
        os.close(fd)

    def commit(self):
        """Renames the file into place, with the permissions and group of the
        file it replaces (a new one: those of a new file)."""
        try:
            old = os.stat(self.path)
            os.chmod(self.temporary, old.st_mode & 0o7777)
            try:
                os.chown(self.temporary, -1, old.st_gid)
            except PermissionError:
                pass
        except FileNotFoundError:
            umask = os.umask(0)
            os.umask(umask)
            os.chmod(self.temporary, 0o666 & ~umask)
        os.replace(self.temporary, self.path)
        self.temporary = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.temporary is not None:
            try:
                os.unlink(self.temporary)
            except FileNotFoundError:
                pass
        return False


def _write_atomically(path, data):
    _check_output(path)
    with _PendingFile(path) as pending:
        with open(pending.temporary, "wb") as f:
            f.write(data)
        pending.commit()


def read_vstpreset(path) -> bytes:
    """The plug-in's 12 state bytes from a .vstpreset file, for Chorus.state.

    ValueError for a damaged file, a preset of another plug-in or a state the
    plug-in would refuse; OSError when the file cannot be read."""
    path = os.fspath(path)
    if os.path.isdir(path):
        raise IsADirectoryError(f"cannot read preset {path}: it is a folder")
    if os.path.getsize(path) > _LARGEST_PRESET:
        raise ValueError(f"preset {path} is too large to be a preset of this plug-in")
    with open(path, "rb") as f:
        data = f.read()
    return _vdchorus._state_of_preset(data, path)


def write_vstpreset(path, state) -> None:
    """Writes a .vstpreset file of the plug-in holding `state` (12 state bytes,
    or a Chorus, whose current values are written).  The file is written under
    a temporary name and renamed into place."""
    if isinstance(state, _vdchorus.Chorus):
        state = state.state
    _write_atomically(os.fspath(path), _vdchorus._preset_of_state(state))


def _same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def _output_format(sf, info, out_path, format, subtype):
    """The container and sample encoding of the output: `format`, or the one
    the output's extension names (an unknown one is an error), or for a name
    without extension the input's; `subtype`, or the one the extension implies
    (.opus), or the input's when the container holds it, else the container's
    default."""
    if format is None:
        ext = os.path.splitext(out_path)[1][1:].upper()
        format, codec = _EXTENSIONS.get(ext, (ext, None))
        if not ext:
            format = info.format
        elif format not in sf.available_formats():
            raise ValueError(f"{out_path}: unknown extension .{ext.lower()}; name the format with "
                             f"format= (one of {', '.join(sorted(sf.available_formats()))})")
        # A WAV output of a WAV-family input keeps the input's kind (RF64, W64, ...).
        if format == "WAV" and info.format in ("WAV", "WAVEX", "RF64", "W64"):
            format = info.format
        if subtype is None:
            subtype = codec
    format = format.upper()
    if subtype is None:
        if sf.check_format(format, info.subtype):
            subtype = info.subtype
        else:
            subtype = sf.default_subtype(format)
            if subtype is None:
                raise ValueError(f"{out_path}: soundfile knows no sample encoding for {format}; "
                                 "name one with subtype=")
    subtype = subtype.upper()
    if not sf.check_format(format, subtype):
        raise ValueError(f"{out_path}: {format} cannot hold {subtype} samples")
    return format, subtype


def render_file(in_path, out_path, *, rate: Optional[float] = None,
                depth: Optional[float] = None, type: Optional[int] = None,
                block_size: int = 512, preset=None, state: Optional[bytes] = None,
                format: Optional[str] = None, subtype: Optional[str] = None,
                overwrite: bool = True) -> Rendered:
    """Renders an audio file through the chorus into `out_path`.

    Each channel goes through its own chorus.  The chorus starts from the
    plug-in's defaults (Rate 1 Hz, Depth 50 %, Type 1), or from `state` (12
    state bytes) or `preset` (a .vstpreset file); `rate`, `depth` and `type`,
    when given, are applied at the first block, as vdchorus-render's --set.
    So the output's samples equal vdchorus-render's for the same file,
    settings and --block.

    The output has the container `format` (soundfile's name, e.g. "FLAC"),
    else the one its extension names, else the input's; and the samples
    `subtype` (e.g. "PCM_16", "FLOAT"), else the input's where the container
    holds them.  In formats other than float, samples beyond full scale are
    clipped and samples that are not finite are written as 0.

    The output is written under a temporary name in its folder and renamed
    into place; on any failure nothing is left.  A replaced file keeps its
    permissions and group; a symlinked output replaces the file the link
    points to.  The input itself is never overwritten, nor a folder, device,
    FIFO, socket or read-only file; with overwrite=False an existing output
    is an error (FileExistsError).

    Returns Rendered(frames, sample_rate, channels, format, subtype)."""
    import numpy as np
    import soundfile as sf

    in_path = os.fspath(in_path)
    out_path = os.fspath(out_path)
    if preset is not None and state is not None:
        raise ValueError("give a preset or a state, not both")
    if preset is not None:
        state = read_vstpreset(preset)
    if _same_file(in_path, out_path):
        raise ValueError(f"{out_path} is the input file; name another output")
    if not overwrite and os.path.lexists(out_path):
        raise FileExistsError(f"{out_path} exists (overwrite=False)")
    _check_output(out_path)

    with sf.SoundFile(in_path) as source:
        if source.channels < 1 or source.samplerate < 1:
            raise ValueError(f"{in_path}: the file declares no channels or no sample rate")
        out_format, out_subtype = _output_format(sf, source, out_path, format, subtype)
        floating = out_subtype in ("FLOAT", "DOUBLE")
        chorus = _vdchorus.Chorus(source.samplerate, block_size=block_size)
        if state is not None:
            chorus.state = state
        if rate is not None:
            chorus.rate = rate
        if depth is not None:
            chorus.depth = depth
        if type is not None:
            chorus.type = type
        block = chorus.block_size
        chunk = block * max(1, _CHUNK_FRAMES // block)
        frames = 0
        with _PendingFile(out_path) as pending:
            with sf.SoundFile(pending.temporary, "w", samplerate=source.samplerate,
                              channels=source.channels, format=out_format,
                              subtype=out_subtype) as sink:
                while True:
                    data = source.read(chunk, dtype="float32", always_2d=True)
                    if len(data) == 0:
                        break
                    y = chorus.process(np.ascontiguousarray(data.T))
                    if not floating:
                        y[~np.isfinite(y)] = 0.0
                    sink.write(y.T)
                    frames += len(data)
            pending.commit()
        return Rendered(frames, source.samplerate, source.channels, out_format, out_subtype)
