"""The built VST 3 bundle driven as a host drives it (vst3_reference.cpp),
and the same schedule through vdchorus.Chorus, for comparisons bit for bit.

A schedule is a list of calls; each call is one Chorus.process() call and,
on the VST 3 side, the blocks that call is split into:
    Call(samples, block_size, rate, depth, type)   values set before the call
    Reset()                                        Chorus.reset() / re-activation
    State(bytes)                                   Chorus.state = ... / setState
    Preset(path)                                   the .vstpreset's state loaded
"""

import subprocess
import tempfile
from dataclasses import dataclass
from typing import Optional

import numpy as np


@dataclass
class Call:
    samples: int
    block_size: int = 512
    rate: Optional[float] = None  # None: leave the value as it is
    depth: Optional[float] = None
    type: Optional[int] = None


@dataclass
class Reset:
    pass


@dataclass
class State:
    data: bytes


@dataclass
class Preset:
    path: str


def signal(n, channels=1, seed=1):
    """Noise and two tones, roughly -6 dBFS, float32, shape (n,) or (channels, n)."""
    rng = np.random.default_rng(seed)
    t = np.arange(n, dtype=np.float64)
    rows = []
    for c in range(channels):
        noise = rng.uniform(-0.5, 0.5, n) * 0.25
        rows.append(noise + 0.2 * np.sin(t * (0.031 + 0.007 * c)) + 0.05 * np.sin(t * 0.29))
    x = np.array(rows, dtype=np.float32)
    return x[0].copy() if channels == 1 else x


def render_python(vdchorus, sample_rate, x, schedule, **chorus_args):
    chorus = vdchorus.Chorus(sample_rate, **chorus_args)
    out = np.empty_like(x)
    at = 0
    for step in schedule:
        if isinstance(step, Reset):
            chorus.reset()
        elif isinstance(step, State):
            chorus.state = step.data
        elif isinstance(step, Preset):
            chorus.state = vdchorus.read_vstpreset(step.path)
        else:
            for name in ("rate", "depth", "type"):
                if getattr(step, name) is not None:
                    setattr(chorus, name, getattr(step, name))
            chorus.block_size = step.block_size
            chorus.process(x[..., at:at + step.samples], out=out[..., at:at + step.samples])
            at += step.samples
    assert at == x.shape[-1], "the schedule does not cover the input"
    return out


class Vst3Reference:
    def __init__(self, program, bundle):
        self.program = str(program)
        self.bundle = str(bundle)

    def commands(self, vdchorus, schedule, chorus_args):
        """The schedule as the reference program's commands: every block
        carries the values the Chorus holds at its start."""
        probe = vdchorus.Chorus(48000, **chorus_args)
        lines = []
        for step in schedule:
            if isinstance(step, Reset):
                lines.append("reactivate")
            elif isinstance(step, State):
                probe.state = step.data
                lines.append("state " + step.data.hex())
            elif isinstance(step, Preset):
                probe.state = vdchorus.read_vstpreset(step.path)
                lines.append("preset " + str(step.path))
            else:
                for name in ("rate", "depth", "type"):
                    if getattr(step, name) is not None:
                        setattr(probe, name, getattr(step, name))
                values = " ".join(float(v).hex() for v in (probe.rate, probe.depth, probe.type))
                left = step.samples
                while left > 0:
                    n = min(left, step.block_size)
                    lines.append(f"block {n} {values}")
                    left -= n
        return lines

    def run(self, sample_rate, mono, lines):
        """Output samples of one channel, and what the program printed."""
        with tempfile.TemporaryDirectory() as tmp:
            schedule = f"{tmp}/schedule"
            with open(schedule, "w") as f:
                f.write("\n".join(lines) + "\n")
            np.ascontiguousarray(mono, dtype=np.float32).tofile(f"{tmp}/in")
            done = subprocess.run([self.program, self.bundle, repr(float(sample_rate)), schedule,
                                   f"{tmp}/in", f"{tmp}/out"], capture_output=True, text=True)
            assert done.returncode == 0, done.stderr
            return np.fromfile(f"{tmp}/out", dtype=np.float32), done.stdout.split()

    def render(self, vdchorus, sample_rate, x, schedule, **chorus_args):
        """x through one plug-in instance per channel, by the schedule."""
        lines = self.commands(vdchorus, schedule, chorus_args)
        if x.ndim == 1:
            return self.run(sample_rate, x, lines)[0]
        return np.stack([self.run(sample_rate, row, lines)[0] for row in x])


def first_difference(a, b):
    """Index of the first sample whose bits differ, or None."""
    a = np.ascontiguousarray(a).view(np.uint32).ravel()
    b = np.ascontiguousarray(b).view(np.uint32).ravel()
    if a.shape != b.shape:
        return "shapes differ"
    diff = np.nonzero(a != b)[0]
    return int(diff[0]) if len(diff) else None
