"""The module's output equals the VST 3 bundle's, bit for bit, for the same
input, sample rate, block partition and values (the bundle loaded and driven
through the host layer)."""

import numpy as np
import pytest

from reference import Call, Reset, State, first_difference, render_python, signal

import vdchorus

CHANGES = [
    Call(700, 64, rate=0.3, depth=0, type=1),
    Call(1, 1, rate=7.5),
    Call(777, 512, depth=100, type=2),
    Call(3000, 127, rate=20, depth=33.3),
    Call(0, 64, type=1),  # an empty call: the change waits for the next block
    Call(1500, 100, rate=0.01),
    Call(64, 64, type=2, depth=12.5),
]

CASES = {
    # name: (sample rate, channels, Chorus arguments, schedule)
    "defaults-512": (48000, 1, {}, [Call(6000)]),
    "type2-slow-deep-64": (48000, 1, dict(rate=0.01, depth=100, type=2), [Call(6000, 64)]),
    "type2-fastest-block1": (44100, 1, dict(rate=20, depth=100, type=2), [Call(2500, 1)]),
    "type1-no-depth-127": (96000, 1, dict(rate=5, depth=0), [Call(9000, 127)]),
    "type1-block512-uneven-tail": (22050, 1, dict(rate=2.5, depth=75), [Call(5000, 512)]),
    "changes-between-blocks": (48000, 1, {}, CHANGES),
    "changes-two-channels": (48000, 2, dict(type=2), CHANGES),
    "low-rate-8k": (8000, 1, dict(rate=3, depth=90, type=2), [Call(4000, 64)]),
    "high-rate-192k": (192000, 2, dict(rate=0.7, depth=40), [Call(6000, 480), Call(3000, 1000, type=2)]),
    "odd-rate": (44099.5, 1, dict(rate=1.3), [Call(3000, 99)]),
    # Values between floats, at the ends, and as NumPy scalars.
    "values-rounded": (48000, 1, dict(rate=1.00000001, depth=np.float32(33.333333)),
                       [Call(2000, 256, rate=np.float32(0.01)), Call(2000, 256, rate=19.9999999),
                        Call(2000, 256, depth=np.float64(99.99999999), type=np.int64(2))]),
    "reset-as-reactivation": (48000, 2, dict(rate=4, type=2),
                              [Call(1000, 128), Reset(), Call(1000, 128, depth=80), Reset(),
                               Reset(), Call(1000, 128)]),
    "state-loaded": (48000, 1, {},
                     [State(np.array([6.0, 70.0, 2.0], "<f4").tobytes()), Call(1500, 256),
                      State(np.array([6.0, 70.0, 2.0], "<f4").tobytes()), Call(1500, 256),
                      State(np.array([50.0, -3.0, 1.4], "<f4").tobytes()), Call(1500, 256)]),
}


# Inputs at the level of the smallest normal float, where the plug-in's
# flushing of denormal results decides the bits.
TINY = {
    "denormal-level-type1": (48000, 1, dict(rate=3, depth=100), [Call(4000, 64)]),
    "denormal-level-type2": (44100, 2, dict(rate=0.2, type=2), [Call(4000, 512)]),
}


def schedule_length(schedule):
    return sum(step.samples for step in schedule if isinstance(step, Call))


@pytest.mark.parametrize("name", CASES)
def test_output_equals_the_bundles(name, reference):
    sample_rate, channels, args, schedule = CASES[name]
    x = signal(schedule_length(schedule), channels)
    ours = render_python(vdchorus, sample_rate, x, schedule, **args)
    theirs = reference.render(vdchorus, sample_rate, x, schedule, **args)
    assert first_difference(ours, theirs) is None
    assert np.any(ours != x), "the chorus changed nothing"


@pytest.mark.parametrize("name", TINY)
def test_tiny_inputs_flush_as_in_the_bundle(name, reference):
    sample_rate, channels, args, schedule = TINY[name]
    x = signal(schedule_length(schedule), channels) * np.float32(1e-37)
    ours = render_python(vdchorus, sample_rate, x, schedule, **args)
    theirs = reference.render(vdchorus, sample_rate, x, schedule, **args)
    assert first_difference(ours, theirs) is None


def test_the_callers_denormals_are_left_as_they_were():
    tiny = np.array([1e-39], np.float32)
    vdchorus.Chorus(48000).process(signal(1000) * np.float32(1e-37))
    assert tiny[0] * np.float32(1.0) != 0 and tiny[0] + np.float32(0) == tiny[0]


def test_in_place_and_new_arrays_give_the_same_samples():
    x = signal(5000, 2)
    a = vdchorus.Chorus(48000, rate=3, type=2, block_size=100).process(x)
    y = x.copy()
    out = vdchorus.Chorus(48000, rate=3, type=2, block_size=100).process(y, out=y)
    assert out is y
    assert first_difference(a, y) is None


def test_channels_are_independent_choruses():
    x = signal(3000, 3)
    together = vdchorus.Chorus(48000, depth=90).process(x)
    for c in range(3):
        alone = vdchorus.Chorus(48000, depth=90).process(x[c].copy())
        assert first_difference(together[c], alone) is None


def test_one_call_equals_its_blocks_as_calls():
    x = signal(4096)
    whole = vdchorus.Chorus(48000, rate=6, block_size=64).process(x)
    chorus = vdchorus.Chorus(48000, rate=6, block_size=64)
    parts = np.concatenate([chorus.process(x[i:i + 64]) for i in range(0, 4096, 64)])
    assert first_difference(whole, parts) is None
