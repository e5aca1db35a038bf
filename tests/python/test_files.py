"""render_file: the samples vdchorus-render writes for the same file and
settings, in the format asked for, written atomically."""

import math
import os
import subprocess

import numpy as np
import pytest
import soundfile as sf

from reference import first_difference, signal

import vdchorus


def tool(render_tool, *args):
    done = subprocess.run([str(render_tool), "-q", *map(str, args)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done


def loud_with_non_finite(n, channels):
    """Loud samples, some near the largest float (the chorus' sums overflow
    to infinity there), and non-finite ones (the chorus reads them as 0)."""
    x = signal(n, channels, seed=21) * 4
    x[..., 100] = math.nan
    x[..., 2000] = math.inf
    x[..., 3000:3100:2] = 3e38
    x[..., 3001:3100:2] = -3e38
    return x


CASES = {
    # name: (input file: name, sample rate, subtype, samples; tool arguments;
    #        render_file arguments; output name)
    "defaults-wav16": (("in.wav", 48000, "PCM_16", signal(20000)), [], {}, "out.wav"),
    "stereo-flac24": (("in.flac", 44100, "PCM_24", signal(30000, 2)),
                      ["--set", "Rate=0.8", "--set", "Depth=60", "--set", "Type=2", "--block", "64"],
                      dict(rate=0.8, depth=60, type=2, block_size=64), "out.flac"),
    "float-wav-keeps-loud-and-non-finite": (("in.wav", 48000, "FLOAT", loud_with_non_finite(10000, 1)),
                                            ["--set", "Type=2"], dict(type=2), "out.wav"),
    "pcm16-clips-and-zeroes-non-finite": (("in.wav", 48000, "FLOAT", loud_with_non_finite(10000, 2)),
                                          ["--set", "Type=2", "--encoding", "pcm16"],
                                          dict(type=2, subtype="PCM_16"), "out.wav"),
    "wav-to-flac-keeps-the-samples": (("in.wav", 32000, "PCM_16", signal(9000)),
                                      ["--set", "Rate=20", "--block", "1"], dict(rate=20, block_size=1),
                                      "out.flac"),
    "aiff-three-channels-uneven-block": (("in.aiff", 96000, "PCM_24", signal(25000, 3)),
                                         ["--set", "Depth=100", "--block", "1000"],
                                         dict(depth=100, block_size=1000), "out.aiff"),
    "float-encoding": (("in.flac", 22050, "PCM_16", signal(8000)), ["--encoding", "float"],
                       dict(subtype="FLOAT"), "out.wav"),
}


@pytest.mark.parametrize("name", CASES)
def test_render_file_writes_the_render_tools_samples(name, render_tool, tmp_path):
    (in_name, rate, subtype, x), tool_args, kwargs, out_name = CASES[name]
    source = tmp_path / in_name
    sf.write(source, x.T, rate, subtype=subtype)
    tool(render_tool, source, tmp_path / ("tool-" + out_name), *tool_args)
    result = vdchorus.render_file(source, tmp_path / out_name, **kwargs)
    theirs, _ = sf.read(tmp_path / ("tool-" + out_name), dtype="float32", always_2d=True)
    ours, _ = sf.read(tmp_path / out_name, dtype="float32", always_2d=True)
    assert first_difference(ours, theirs) is None
    info, tool_info = sf.info(tmp_path / out_name), sf.info(tmp_path / ("tool-" + out_name))
    assert (info.format, info.subtype) == (tool_info.format, tool_info.subtype)
    channels = 1 if x.ndim == 1 else x.shape[0]
    assert result == (x.shape[-1], rate, channels, info.format, info.subtype)
    assert result.seconds == x.shape[-1] / rate
    assert sorted(os.listdir(tmp_path)) == sorted([in_name, out_name, "tool-" + out_name])


@pytest.mark.parametrize("name,format,subtype", [
    ("out", "WAV", "PCM_16"), ("out.aif", "AIFF", "PCM_16"), ("out.opus", "OGG", "OPUS"),
    ("out.ogg", "OGG", "VORBIS"), ("out.W64", "W64", "PCM_16")])
def test_the_output_format_follows_the_extension(name, format, subtype, tmp_path):
    sf.write(tmp_path / "in.wav", signal(4800), 48000, subtype="PCM_16")
    result = vdchorus.render_file(tmp_path / "in.wav", tmp_path / name)
    info = sf.info(tmp_path / name)
    assert (info.format, info.subtype) == (format, subtype) == (result.format, result.subtype)
    assert info.frames == 4800


def test_non_finite_samples_are_zero_in_integer_outputs_and_kept_in_float_ones(tmp_path):
    x = loud_with_non_finite(5000, 1)
    sf.write(tmp_path / "in.wav", x, 48000, subtype="FLOAT")
    vdchorus.render_file(tmp_path / "in.wav", tmp_path / "float.wav")
    vdchorus.render_file(tmp_path / "in.wav", tmp_path / "int.wav", subtype="PCM_24")
    kept, _ = sf.read(tmp_path / "float.wav", dtype="float32")
    zeroed, _ = sf.read(tmp_path / "int.wav", dtype="float32")
    assert not np.all(np.isfinite(kept)) and np.max(np.abs(kept[np.isfinite(kept)])) > 1
    assert np.all(np.isfinite(zeroed)) and np.max(np.abs(zeroed)) <= 1
    assert np.all(zeroed[~np.isfinite(kept)] == 0)


@pytest.fixture
def folder(tmp_path):
    sf.write(tmp_path / "in.wav", signal(4000), 48000, subtype="PCM_16")
    return tmp_path


FAILURES = [
    # (render_file arguments, error, message)
    (dict(rate=30), ValueError, "Rate goes from 0.01 to 20 Hz"),
    (dict(type=1.5), ValueError, "Type takes one of 1, 2"),
    (dict(block_size=0), ValueError, "expected a block size"),
    (dict(subtype="VORBIS"), ValueError, "WAV cannot hold VORBIS samples"),
    (dict(format="NOPE"), ValueError, ""),
    (dict(out="new.falc"), ValueError, r"unknown extension \.falc; name the format with format="),
    (dict(state=b"\0" * 5), ValueError, "12 bytes, not 5"),
    (dict(preset="missing.vstpreset"), FileNotFoundError, ""),
    (dict(preset="x", state=b"\0" * 12), ValueError, "a preset or a state, not both"),
]


@pytest.mark.parametrize("kwargs,error,message", FAILURES, ids=range(len(FAILURES)))
def test_a_failed_render_leaves_the_folder_as_it_was(folder, kwargs, error, message):
    (folder / "old.wav").write_bytes(b"old output")
    outputs = [kwargs.pop("out")] if "out" in kwargs else ["new.wav", "old.wav"]
    for out in outputs:
        with pytest.raises(error, match=message):
            vdchorus.render_file(folder / "in.wav", folder / out, **kwargs)
    assert sorted(os.listdir(folder)) == ["in.wav", "old.wav"]
    assert (folder / "old.wav").read_bytes() == b"old output"


def test_inputs_that_cannot_be_read_leave_nothing(folder):
    (folder / "junk.wav").write_bytes(b"not audio at all")
    with pytest.raises(sf.LibsndfileError):
        vdchorus.render_file(folder / "junk.wav", folder / "out.wav")
    with pytest.raises(sf.LibsndfileError):
        vdchorus.render_file(folder / "missing.wav", folder / "out.wav")
    assert sorted(os.listdir(folder)) == ["in.wav", "junk.wav"]


def test_the_input_is_never_the_output(folder):
    os.symlink(folder / "in.wav", folder / "link.wav")
    before = (folder / "in.wav").read_bytes()
    for out in ("in.wav", "link.wav"):
        with pytest.raises(ValueError, match="is the input file"):
            vdchorus.render_file(folder / "in.wav", folder / out)
    assert (folder / "in.wav").read_bytes() == before


def test_replacing_an_output(folder):
    out = folder / "out.wav"
    out.write_bytes(b"old")
    os.chmod(out, 0o640)
    with pytest.raises(FileExistsError):
        vdchorus.render_file(folder / "in.wav", out, overwrite=False)
    assert out.read_bytes() == b"old"
    vdchorus.render_file(folder / "in.wav", out)
    assert sf.info(out).frames == 4000 and (out.stat().st_mode & 0o777) == 0o640
    # A symlinked output: the file it points to is replaced, the link stays.
    os.symlink("out.wav", folder / "link.wav")
    vdchorus.render_file(folder / "in.wav", folder / "link.wav", rate=3)
    assert os.readlink(folder / "link.wav") == "out.wav" and sf.info(out).frames == 4000
    assert sorted(os.listdir(folder)) == ["in.wav", "link.wav", "out.wav"]


def test_outputs_that_are_not_files_are_refused_before_rendering(folder):
    os.mkdir(folder / "dir.wav")
    os.mkfifo(folder / "fifo.wav")
    with pytest.raises(IsADirectoryError, match="is a folder"):
        vdchorus.render_file(folder / "in.wav", folder / "dir.wav")
    with pytest.raises(ValueError, match="is not a regular file"):
        vdchorus.render_file(folder / "in.wav", folder / "fifo.wav")
    with pytest.raises(ValueError, match="is not a regular file"):
        vdchorus.write_vstpreset(folder / "fifo.wav", b"\0" * 12)
    assert sorted(os.listdir(folder)) == ["dir.wav", "fifo.wav", "in.wav"]
