#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (corpus/<target>/).

Each seed is laid out the way its target reads its input (see the comment
at the top of each *_fuzz.cpp); the seeds cover the documented cases of
each entry, so that fuzzing starts from inputs that reach every branch.
Run it again after changing an input layout; the files are committed.
"""
import math
import os
import shutil
import struct

here = os.path.dirname(os.path.abspath(__file__))
RATE, DEPTH, TYPE = 0, 1, 2


def f32(*values):
    return b"".join(struct.pack("<f", v) for v in values)


def f64(v):
    return struct.pack("<d", v)


def u16(v):
    return struct.pack("<H", v)


def i32(v):
    return struct.pack("<i", v)


def u32(v):
    return struct.pack("<I", v)


def write(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def reset(target):
    shutil.rmtree(os.path.join(here, "corpus", target), ignore_errors=True)


# state: flags, read piece, tell bias (x8), count bias, start position; content.
def stream(content, flags=0, piece=0, tell_bias=0, count_bias=0, start=0):
    return bytes([flags, piece, (tell_bias * 8) & 0xFF, count_bias & 0xFF, start]) + content


def state_seeds():
    reset("state")
    default = f32(1.0, 50.0, 1.0)
    write("state", "default", stream(default))
    write("state", "maximum", stream(f32(20.0, 100.0, 2.0)))
    write("state", "out_of_range", stream(f32(1000.0, -5.0, 1.5)))
    write("state", "zeros", stream(f32(0.0, 0.0, 0.0)))
    write("state", "huge_type", stream(f32(1.0, 50.0, 1e10)))
    write("state", "infinities", stream(f32(math.inf, -math.inf, math.inf)))
    write("state", "nan_type", stream(f32(1.0, 50.0, math.nan)))
    write("state", "nan_rate", stream(f32(math.nan, 50.0, 1.0)))
    write("state", "empty", stream(b""))
    write("state", "eleven_bytes", stream(default[:11]))
    write("state", "thirteen_bytes", stream(default + b"\x00"))
    write("state", "sixteen_bytes", stream(default + f32(7.0)))
    write("state", "two_reads_of_six", stream(default, piece=6))
    write("state", "failing_seek_end", stream(default, flags=1))
    write("state", "failing_seek_set", stream(default, flags=2))
    write("state", "ignored_seek_set", stream(default, flags=4))
    write("state", "failing_tell", stream(default, flags=8))
    write("state", "read_answers_false", stream(default, flags=16))
    write("state", "count_one_too_many", stream(default[:11], flags=32, tell_bias=1, count_bias=1))
    write("state", "tell_too_large", stream(default, tell_bias=8))
    write("state", "tell_too_small", stream(default + default, tell_bias=-12))
    write("state", "positioned_at_end", stream(default, start=12))
    write("state", "write_limit_11", stream(default, flags=64, piece=11))


# text: selector (0-2 a parameter, 3 then a four-byte identifier); UTF-16LE text.
def text_seeds():
    reset("text")
    texts = ["0.5", ".5", "5 Hz", "1e3", "1.2.3", "12.", "007", "-3.25", "-", "0.010", "0.1234567",
             "", "abc", "+5", " 5", "-.5", "20", "50", "0", "-5", "25", "150", "1.5", "2", "9" * 400,
             "0." + "9" * 300, "\u0660\uff15", "5\u0000trailing"]
    for i, t in enumerate(texts):
        write("text", "text_%02d_p%d" % (i, i % 3), bytes([i % 3]) + t.encode("utf-16-le"))
    write("text", "unknown_id", bytes([3]) + u32(0) + "1.5".encode("utf-16-le"))
    write("text", "odd_byte", bytes([1]) + b"1\x00.\x005")


# value_text: records of selector (0-2, or 3 and an identifier) and a double.
def value_text_seeds():
    reset("value_text")
    cases = [(RATE, 0.0), (RATE, 0.6058715015092473), (RATE, 1.0), (DEPTH, 0.29), (DEPTH, 0.5), (DEPTH, 1.0),
             (TYPE, 0.0), (TYPE, 1.0), (TYPE, 0.5), (DEPTH, -0.1), (DEPTH, 1.5), (DEPTH, 0.9999),
             (DEPTH, 0.12345), (DEPTH, 0.0007), (DEPTH, -0.00001)]
    for i, (p, v) in enumerate(cases):
        write("value_text", "value_%02d" % i, bytes([p]) + f64(v))
    extremes = [math.inf, -math.inf, math.nan, 1e300, -1e300, 5e-324, -0.0, 1e20, 1e121, -1e121, 1e122,
                1e13, 123456789.125, 2.0 ** 53]
    for i, v in enumerate(extremes):
        write("value_text", "extreme_%02d" % i, b"".join(bytes([p]) + f64(v) for p in (RATE, DEPTH, TYPE)))
    write("value_text", "unknown_id", bytes([3]) + u32(0) + f64(0.5))


# process: setup, input bus state, output bus state; then blocks.
def bus_seed_block(n, samples=True, changes=b"\x01", shape=0, in_shape=2, out_shape=2, channels=2):
    """One block with one mono bus each way (in_shape/out_shape 2: one bus;
    channels 2: one channel); the input samples follow the input bus."""
    block = bytes([shape]) + u16(n) + i32(0)
    block += bytes([in_shape])
    if in_shape & 3 == 2:
        block += bytes([channels, 0])
        if samples and channels & 3 == 2:
            block += b"".join(struct.pack("<h", int(8000 * math.sin(i * 0.1))) for i in range(n))
    block += bytes([out_shape])
    if out_shape & 3 == 2:
        block += bytes([channels, 0])
    return block + changes


def changes(*queues):
    """queues: (parameter, [(offset case byte, value), ...]); offset case 0
    is offset 0, case 2 the block's last sample."""
    out = bytes([len(queues) << 1])
    for p, points in queues:
        out += bytes([len(points) << 4, p])
        for case, value in points:
            out += bytes([case]) + f64(value)
    return out


def process_seeds():
    reset("process")
    active = bytes([0, 1, 1])
    write("process", "plain_block", active + bus_seed_block(256))
    write("process", "automation", active + bus_seed_block(
        128, changes=changes((RATE, [(0, 0.2), (2, 0.9)]), (DEPTH, [(0, 1.0)]), (TYPE, [(2, 1.0)]))) +
        bus_seed_block(128))
    write("process", "flush_no_buses", active + bytes([0]) + u16(0) + i32(0) + bytes([0, 0]) +
          changes((TYPE, [(0, 1.0)])))
    write("process", "input_bus_inactive", bytes([0, 0, 1]) + bus_seed_block(64))
    write("process", "not_activated", bytes([0x30, 1, 1]) + bus_seed_block(64))
    write("process", "in_place", active + bus_seed_block(64, shape=4))
    write("process", "negative_samples", active + bus_seed_block(64, shape=1))
    write("process", "null_channel_array", active + bus_seed_block(32, channels=0x42))
    write("process", "no_channels", active + bus_seed_block(32, channels=1))
    write("process", "null_bus_records", active + bus_seed_block(32, in_shape=6, out_shape=6))
    write("process", "sample_rate_1hz", bytes([6, 1, 1]) + bus_seed_block(64))
    write("process", "denormal_bits_set", bytes([0xC0, 1, 1]) + bus_seed_block(64))
    write("process", "nan_and_infinite_points", active + bus_seed_block(
        64, changes=changes((RATE, [(0, math.nan)]), (DEPTH, [(0, math.inf), (2, -math.inf)]),
                            (TYPE, [(0, 1e300)]))))


# lifecycle: one byte per call, then the call's arguments.
INIT, TERM, ACT_BUS, BUS_Q, SETUP, SET_ACTIVE, PROCESS, GET_STATE, SET_STATE, QI, ADDREF, RELEASE, \
    SET_COMP_STATE, C_INIT, C_TERM, SET_PARAM, SET_HANDLER, C_QUERIES = range(18)
MODULE_ENTRY, MODULE_EXIT, FACTORY, MISC, ENDING = 20, 21, 22, 23, 24


def host_start():
    return bytes([INIT, 1, ACT_BUS, 0, 0, 1, 1, ACT_BUS, 0, 1, 1, 1, SETUP, 2, C_INIT, 1, SET_HANDLER, 1])


def process_call(n, queues=()):
    out = bytes([PROCESS]) + u16(n) + bytes([len(queues)])
    for p, points in queues:
        out += bytes([p, len(points) - 1])
        for offset, value in points:
            out += (bytes([1]) if offset == 0 else bytes([0]) + u16(offset)) + f64(value)
    if not queues:
        out += bytes([1])
    return out


def lifecycle_seeds():
    reset("lifecycle")
    start = host_start()
    activate = bytes([SET_ACTIVE, 1])
    write("lifecycle", "host_session", start + activate + process_call(256, [(RATE, [(0, 0.3), (100, 0.8)])]) +
          process_call(256) + bytes([GET_STATE, 0, SET_COMP_STATE, 0, 0]) + bytes([SET_ACTIVE, 0, TERM]))
    write("lifecycle", "load_preset", start + bytes([SET_STATE, 0, 1]) + f32(20.0, 100.0, 2.0) +
          bytes([SET_COMP_STATE, 0, 0]) + activate + process_call(64) + bytes([GET_STATE, 0]))
    write("lifecycle", "reactivate", start + activate + activate + bytes([SETUP, 5]) + activate +
          process_call(32) + bytes([SET_ACTIVE, 0]) + process_call(32))
    write("lifecycle", "released_while_active", start + activate + process_call(16) + bytes([ENDING, 3]))
    write("lifecycle", "terminate_while_active", start + activate + process_call(16) + bytes([TERM]) +
          process_call(16) + bytes([INIT, 1]) + activate + process_call(16))
    write("lifecycle", "null_context", bytes([INIT, 0, INIT, 1, INIT, 1, C_INIT, 0, C_INIT, 1, C_INIT, 1]))
    # Identifiers by their place in the target's list: 0 FUnknown, 5 IComponent, 6 IAudioProcessor,
    # 7 IProcessContextRequirements, 8 IEditController, 9 IMidiMapping; 0x80 sets one byte off.
    write("lifecycle", "references", start + bytes([QI, 0, 6, QI, 1, 7, QI, 2, 9, QI, 0, 0x85, 3, 0x10,
                                                    ADDREF, 3, ADDREF, 4, RELEASE, 0, RELEASE, 1, QI, 2, 8]))
    # Factory: queryInterface, createInstance (class, interface), class descriptions by index.
    write("lifecycle", "factory", bytes([FACTORY, 0, 4, FACTORY, 0, 9,
                                         FACTORY, 1, 0, 6, FACTORY, 1, 0, 7, FACTORY, 1, 1, 8, FACTORY, 1, 1, 9,
                                         FACTORY, 1, 0x80, 2, 1, 5, FACTORY, 1, 2, 5,
                                         FACTORY, 2, 0, FACTORY, 2, 1, FACTORY, 2, 2, FACTORY, 2, 0xFF]))
    write("lifecycle", "fixed_answers", start + bytes([MISC]) + i32(1) + i32(0) + bytes([1, 0]) + f64(0.5) +
          bytes([MISC]) + i32(0) + i32(1) + bytes([0, 3]) + u32(0) + f64(0.5))
    write("lifecycle", "handlers", start + bytes([SET_HANDLER, 1, SET_HANDLER, 2, SET_HANDLER, 2, SET_HANDLER, 0,
                                                  SET_HANDLER, 1, C_TERM]))
    write("lifecycle", "bad_states", start + bytes([SET_STATE, 0, 2, 11]) + f32(1.0, 2.0)[:8] + b"\x00" * 3 +
          bytes([SET_STATE, 15, SET_COMP_STATE, 15, GET_STATE, 7, GET_STATE, 8 | (11 << 4),
                 SET_STATE, 0, 1]) + f32(1.0, math.nan, 1.0))
    write("lifecycle", "parameters", start + bytes([SET_PARAM, 2]) + f64(0.5) + bytes([SET_PARAM, 0]) + f64(1.5) +
          bytes([SET_PARAM, 1]) + f64(math.nan) + bytes([SET_PARAM, 3]) + u32(0) + f64(0.5) +
          bytes([C_QUERIES, 2, 0, 0, 1, 0, 1, C_QUERIES, 0xFF, 0, 0, 0, 0, 0]))
    write("lifecycle", "module_entries", bytes([MODULE_EXIT, MODULE_ENTRY, MODULE_ENTRY, MODULE_EXIT]) + start +
          bytes([MODULE_ENTRY, MODULE_EXIT, MODULE_EXIT, MODULE_EXIT, MODULE_ENTRY]))
    write("lifecycle", "bus_queries", start + bytes([BUS_Q, 0, 1, 1, 1, 1, 2, 2, BUS_Q, 1, 0, 0, 0, 0, 0, 0,
                                                     BUS_Q, 0, 2, 2, 1, 1, 0, 1, ACT_BUS, 1, 0, 1, 1,
                                                     ACT_BUS, 0, 2, 1, 1, SETUP, 0x80, SETUP, 0x82]))


if __name__ == "__main__":
    state_seeds()
    text_seeds()
    value_text_seeds()
    process_seeds()
    lifecycle_seeds()
