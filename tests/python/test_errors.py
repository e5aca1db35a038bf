"""Wrong values and arrays are refused with a clear error, never a crash,
and leave the Chorus as it was."""

import math

import numpy as np
import pytest

import vdchorus

RANGE_CASES = [
    # (keyword, value, error, message)
    ("rate", 0.001, ValueError, r"^rate=0\.001: Rate goes from 0\.01 to 20 Hz$"),
    ("rate", 20.5, ValueError, "Rate goes from 0.01 to 20 Hz"),
    ("rate", -1, ValueError, "Rate goes from 0.01 to 20 Hz"),
    ("rate", math.inf, ValueError, "Rate goes from 0.01 to 20 Hz"),
    ("rate", 10 ** 400, ValueError, "Rate goes from 0.01 to 20 Hz"),
    ("depth", -10 ** 400, ValueError, "Depth goes from 0 to 100 %"),
    ("rate", math.nan, ValueError, r"^rate=nan: 'nan' is not a number \(in Hz\)$"),
    ("rate", np.float32("nan"), ValueError, "is not a number"),
    ("rate", "1", TypeError, "rate must be a real number, not str"),
    ("rate", None, TypeError, "rate must be a real number, not NoneType"),
    ("rate", 1j, TypeError, "rate must be a real number"),
    ("depth", -0.5, ValueError, r"Depth goes from 0 to 100 %$"),
    ("depth", 100.001, ValueError, "Depth goes from 0 to 100 %"),
    ("depth", b"50", TypeError, "depth must be a real number, not bytes"),
    ("type", 0, ValueError, r"^type=0: Type takes one of 1, 2$"),
    ("type", 3, ValueError, "Type takes one of 1, 2"),
    ("type", 1.5, ValueError, r"^type=1\.5: Type takes one of 1, 2$"),
    ("type", math.nan, ValueError, "is not a number"),
    ("type", True, TypeError, "type must be a real number, not bool"),
    ("block_size", 0, ValueError, r"^block_size=0: expected a block size from 1 to 2147483647 samples$"),
    ("block_size", -64, ValueError, "expected a block size from 1 to"),
    ("block_size", 2 ** 31, ValueError, "expected a block size from 1 to"),
    ("block_size", 10 ** 30, ValueError, "expected a block size from 1 to"),
    ("block_size", 64.0, TypeError, "block_size must be an integer, not float"),
]


@pytest.mark.parametrize("name,value,error,message", RANGE_CASES,
                         ids=[f"{c[0]}={c[1]!r}" for c in RANGE_CASES])
def test_bad_values_are_refused_by_the_constructor_and_the_properties(name, value, error, message):
    with pytest.raises(error, match=message):
        vdchorus.Chorus(48000, **{name: value})
    chorus = vdchorus.Chorus(48000, rate=2, depth=30, type=2, block_size=100)
    before = (chorus.rate, chorus.depth, chorus.type, chorus.block_size, chorus.state)
    with pytest.raises(error, match=message):
        setattr(chorus, name, value)
    assert (chorus.rate, chorus.depth, chorus.type, chorus.block_size, chorus.state) == before


@pytest.mark.parametrize("rate", [0, -48000, math.nan, math.inf, -math.inf, 1e-50, 1.0e8 + 1, 1e300,
                                  10 ** 400])
def test_sample_rates_the_plugin_refuses_are_refused(rate):
    with pytest.raises(ValueError, match=r"the plug-in cannot process at .* Hz: sample rates go "
                                         r"from above 0 to 1e\+08 Hz"):
        vdchorus.Chorus(rate)


def test_the_repr_shows_the_values():
    assert repr(vdchorus.Chorus(44100, rate=0.7, type=2, block_size=64)) == \
        "vdchorus.Chorus(44100, rate=0.7, depth=50, type=2, block_size=64)"


def test_sample_rate_must_be_a_number():
    with pytest.raises(TypeError, match="sample_rate must be a real number, not str"):
        vdchorus.Chorus("48000")


@pytest.mark.parametrize("rate", [1e-6, 1.0, 8000, 44100.0, np.float32(48000), 1.0e8])
def test_sample_rates_the_plugin_takes_are_taken(rate):
    y = vdchorus.Chorus(rate).process(np.zeros(100, np.float32))
    assert y.shape == (100,)
    assert vdchorus.Chorus(rate).sample_rate == float(rate)


def test_values_at_the_float_ends_of_the_ranges_are_taken_as_the_ends():
    chorus = vdchorus.Chorus(48000, rate=np.float32(0.01), depth=np.float32(100))
    assert chorus.rate == float(np.float32(0.01))
    chorus.rate = np.float32(20)
    chorus.type = 2.0
    assert (chorus.rate, chorus.depth, chorus.type) == (20.0, 100.0, 2)


X = np.zeros(64, np.float32)

ARRAY_CASES = [
    # (input, out, error, message)
    ([0.0] * 8, None, TypeError, "the input must be a NumPy array of float32 samples, not list"),
    (np.zeros(8), None, TypeError, r"must hold float32 samples .*, not float64; convert with "
                                   r"\.astype\(numpy\.float32\)"),
    (np.zeros(8, np.int16), None, TypeError, "not int16"),
    (np.zeros(8, ">f4"), None, TypeError, "in this machine's byte order"),
    (np.zeros(8, np.complex64), None, TypeError, "not complex64"),
    (np.float32(1.0), None, TypeError, "must be a NumPy array"),
    (np.zeros((), np.float32), None, ValueError, r"must have shape \(n,\) or \(channels, n\), not \(\)"),
    (np.zeros((2, 2, 8), np.float32), None, ValueError, r"not \(2, 2, 8\)"),
    (np.zeros((0, 8), np.float32), None, ValueError, r"shape \(0, 8\): no channel"),
    (X, np.zeros(63, np.float32), ValueError, r"out has shape \(63,\), the input \(64,\)"),
    (X, np.zeros((1, 64), np.float32), ValueError, r"out has shape \(1, 64\), the input \(64,\)"),
    (X, np.zeros(64), TypeError, "out must hold float32 samples"),
    (X, [0.0] * 64, TypeError, "out must be a NumPy array"),
    (X, np.frombuffer(bytes(256), np.float32), ValueError, "out is read-only"),
]


@pytest.mark.parametrize("x,out,error,message", ARRAY_CASES, ids=range(len(ARRAY_CASES)))
def test_bad_arrays_are_refused(x, out, error, message):
    chorus = vdchorus.Chorus(48000)
    with pytest.raises(error, match=message):
        chorus.process(x, out=out)
    assert chorus.channels is None  # nothing was set up


def test_the_channel_count_is_fixed_until_reset():
    chorus = vdchorus.Chorus(48000)
    chorus.process(np.zeros((2, 100), np.float32))
    assert chorus.channels == 2
    with pytest.raises(ValueError, match=r"this Chorus processes 2 channels, the input has 1; "
                                         r"call reset\(\) to change the channel count"):
        chorus.process(np.zeros(100, np.float32))
    with pytest.raises(ValueError, match="processes 2 channels, the input has 3"):
        chorus.process(np.zeros((3, 0), np.float32))
    chorus.reset()
    assert chorus.channels is None
    assert chorus.process(np.zeros((1, 10), np.float32)).shape == (1, 10)
    assert chorus.process(np.zeros(10, np.float32)).shape == (10,)  # one channel either way


STATE_CASES = [
    (b"\0" * 11, ValueError, "a state of this plug-in is 12 bytes, not 11"),
    (b"\0" * 13, ValueError, "12 bytes, not 13"),
    (b"", ValueError, "12 bytes, not 0"),
    (np.array([1.0, math.nan, 1.0], "<f4").tobytes(), ValueError,
     "the plug-in refuses a state holding a value that is not a number"),
    ("abcdefghijkl", TypeError, "a state is bytes, not str"),
    (12, TypeError, "a state is bytes, not int"),
]


@pytest.mark.parametrize("state,error,message", STATE_CASES, ids=range(len(STATE_CASES)))
def test_bad_states_are_refused_and_change_nothing(state, error, message):
    chorus = vdchorus.Chorus(48000, rate=3)
    before = chorus.state
    with pytest.raises(error, match=message):
        chorus.state = state
    assert chorus.state == before


def test_states_of_any_buffer_type_load():
    values = np.array([2.0, 40.0, 2.0], "<f4")
    for data in (values.tobytes(), bytearray(values.tobytes()), memoryview(values.tobytes()), values):
        chorus = vdchorus.Chorus(48000)
        chorus.state = data
        assert (chorus.rate, chorus.depth, chorus.type) == (2.0, 40.0, 2)


def test_loaded_states_are_rounded_and_clamped_as_the_plugin_loads_them():
    chorus = vdchorus.Chorus(48000)
    chorus.state = np.array([50.0, -3.0, 1.4], "<f4").tobytes()
    assert (chorus.rate, chorus.depth, chorus.type) == (20.0, 0.0, 1)
    chorus.state = np.array([-math.inf, math.inf, 1.5], "<f4").tobytes()
    assert (chorus.rate, chorus.depth, chorus.type) == (float(np.float32(0.01)), 100.0, 2)


def test_non_contiguous_inputs_are_read_through_a_copy():
    x = np.asfortranarray(np.random.default_rng(3).standard_normal((2, 3000)).astype(np.float32))
    strided = np.random.default_rng(4).standard_normal(6000).astype(np.float32)[::2]
    for a in (x, strided, x[:, ::-1]):
        expected = vdchorus.Chorus(48000, type=2).process(np.ascontiguousarray(a))
        before = a.copy()
        got = vdchorus.Chorus(48000, type=2).process(a)
        assert np.array_equal(got, expected) and got.flags.c_contiguous
        assert np.array_equal(a, before), "the input was changed"
        out = np.zeros((a.shape[-1],) + a.shape[:-1], np.float32).T  # a strided out
        vdchorus.Chorus(48000, type=2).process(a, out=out)
        assert np.array_equal(out, expected)


def test_an_output_overlapping_the_input_gets_what_a_fresh_array_gets():
    base = np.random.default_rng(5).standard_normal(5000).astype(np.float32)
    expected = vdchorus.Chorus(48000, depth=100).process(base[100:4100].copy())
    for shift in (1, -1, 100):
        buffer = base.copy()
        x = buffer[100:4100]
        out = buffer[100 + shift:4100 + shift]
        vdchorus.Chorus(48000, depth=100).process(x, out=out)
        assert np.array_equal(out, expected), shift
