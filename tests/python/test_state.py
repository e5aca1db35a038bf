"""The state and .vstpreset files: interchangeable with the plug-in's own
(getState/setState of the bundle), its factory presets and the presets the
render tool saves."""

import math
import os
import subprocess

import numpy as np
import pytest

from reference import Call, Preset, State, first_difference, render_python, signal

import vdchorus


def floats(*values):
    return np.array(values, "<f4").tobytes()


STATES = {
    "defaults": floats(1.0, 50.0, 1.0),
    "inside": floats(0.3, 80.0, 2.0),
    "ends": floats(0.01, 0.0, 1.0),
    "above": floats(25.0, 1000.0, 7.0),
    "below": floats(0.0, -1.0, -2.0),
    "type-rounded-down": floats(5.0, 5.0, 1.49),
    "type-rounded-up": floats(5.0, 5.0, 1.5),
    "infinite": floats(math.inf, -math.inf, math.inf),
    "denormal": floats(1e-40, 1e-40, 1.0),
}


@pytest.mark.parametrize("name", STATES)
def test_a_loaded_state_reads_back_as_the_bundles_does(name, reference):
    chorus = vdchorus.Chorus(48000)
    chorus.state = STATES[name]
    _, printed = reference.run(48000, np.zeros(0, np.float32), ["state " + STATES[name].hex(), "getstate"])
    assert chorus.state.hex() == printed[0]


def test_values_set_read_back_as_the_bundles_state_after_a_block(reference):
    chorus = vdchorus.Chorus(48000, rate=0.7, depth=33.3, type=2)
    values = " ".join(float(v).hex() for v in (chorus.rate, chorus.depth, chorus.type))
    _, printed = reference.run(48000, np.zeros(16, np.float32), [f"block 16 {values}", "getstate"])
    assert chorus.state.hex() == printed[0]
    assert chorus.state == floats(0.7, 33.3, 2.0)


@pytest.mark.parametrize("name", ["inside", "above", "type-rounded-up"])
def test_a_state_loaded_between_blocks_sounds_as_in_the_bundle(name, reference):
    schedule = [Call(1000, 128), State(STATES[name]), Call(3000, 128), State(STATES[name]), Call(500, 7)]
    x = signal(4500, seed=11)
    ours = render_python(vdchorus, 44100, x, schedule, rate=4, depth=10)
    theirs = reference.render(vdchorus, 44100, x, schedule, rate=4, depth=10)
    assert first_difference(ours, theirs) is None


def test_factory_presets_load_and_sound_as_in_the_bundle(factory_presets, reference):
    assert len(factory_presets) >= 6
    x = signal(6000, seed=12)
    for path in factory_presets:
        state = vdchorus.read_vstpreset(path)
        assert len(state) == vdchorus.STATE_BYTES
        _, printed = reference.run(48000, np.zeros(0, np.float32), [f"preset {path}", "getstate"])
        assert state.hex() == printed[0], path.name
        schedule = [Call(1000, 256), Preset(path), Call(5000, 256)]
        ours = render_python(vdchorus, 48000, x, schedule)
        theirs = reference.render(vdchorus, 48000, x, schedule)
        assert first_difference(ours, theirs) is None, path.name


def tool(render_tool, *args, cwd=None):
    done = subprocess.run([str(render_tool), *map(str, args)], capture_output=True, text=True, cwd=cwd)
    assert done.returncode == 0, done.stderr
    return done


def test_presets_written_here_equal_the_render_tools(render_tool, tmp_path):
    saved = tmp_path / "tool.vstpreset"
    tool(render_tool, "--set", "Rate=0.3", "--set", "Depth=80", "--set", "Type=2", "--save-preset", saved)
    state = vdchorus.read_vstpreset(saved)
    chorus = vdchorus.Chorus(48000)
    chorus.state = state
    assert (round(chorus.rate, 6), chorus.depth, chorus.type) == (0.3, 80.0, 2)
    ours = tmp_path / "ours.vstpreset"
    vdchorus.write_vstpreset(ours, state)
    assert ours.read_bytes() == saved.read_bytes()
    vdchorus.write_vstpreset(ours, chorus)  # a Chorus writes its values
    assert ours.read_bytes() == saved.read_bytes()
    assert oct(ours.stat().st_mode & 0o777) == oct(0o666 & ~current_umask())
    assert sorted(os.listdir(tmp_path)) == ["ours.vstpreset", "tool.vstpreset"]


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def test_the_render_tool_renders_a_preset_written_here_as_render_file(render_tool, tmp_path):
    import soundfile as sf
    preset = tmp_path / "p.vstpreset"
    chorus = vdchorus.Chorus(44100, rate=6.5, depth=95, type=2)
    vdchorus.write_vstpreset(preset, chorus)
    sf.write(tmp_path / "in.wav", signal(20000, seed=13), 44100, subtype="FLOAT")
    tool(render_tool, "-q", tmp_path / "in.wav", tmp_path / "tool.wav", "--preset", preset)
    vdchorus.render_file(tmp_path / "in.wav", tmp_path / "ours.wav", preset=preset)
    a, _ = sf.read(tmp_path / "tool.wav", dtype="float32")
    b, _ = sf.read(tmp_path / "ours.wav", dtype="float32")
    assert first_difference(a, b) is None


def damaged_presets(good):
    other_class = bytearray(good)
    other_class[8:12] = b"0000"
    nan_state = bytearray(good)
    nan_state[48:52] = np.array([math.nan], "<f4").tobytes()
    return {
        "empty": (b"", ValueError, "preset .*empty.vstpreset: "),
        "truncated": (good[:60], ValueError, "preset .*truncated.vstpreset: "),
        "not-a-preset": (b"RIFF" + bytes(100), ValueError, "preset .*: "),
        "other-class": (bytes(other_class), ValueError, r"is for another plug-in \(class 0000F4B1"),
        "nan-state": (bytes(nan_state), ValueError, "is damaged: the plug-in refuses a state"),
    }


def test_damaged_presets_are_refused(factory_presets, tmp_path):
    for name, (data, error, message) in damaged_presets(factory_presets[0].read_bytes()).items():
        path = tmp_path / f"{name}.vstpreset"
        path.write_bytes(data)
        with pytest.raises(error, match=message):
            vdchorus.read_vstpreset(path)
    with pytest.raises(FileNotFoundError):
        vdchorus.read_vstpreset(tmp_path / "missing.vstpreset")
    with pytest.raises(IsADirectoryError, match="it is a folder"):
        vdchorus.read_vstpreset(tmp_path)


def test_a_failed_preset_write_leaves_nothing(tmp_path):
    with pytest.raises(ValueError, match="12 bytes"):
        vdchorus.write_vstpreset(tmp_path / "p.vstpreset", b"short")
    with pytest.raises(FileNotFoundError):
        vdchorus.write_vstpreset(tmp_path / "missing" / "p.vstpreset", floats(1, 50, 1))
    assert os.listdir(tmp_path) == []
