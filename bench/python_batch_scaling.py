#!/usr/bin/python3
"""Throughput of `python3 -m vdchorus.batch` against its number of workers.

Renders a folder of N one-minute 48 kHz 24-bit mono WAV files (default 100)
with 1, 2, 4, 8 and all the cores this process may use, in interleaved
repetitions (every worker count once per round), and prints a markdown table
of medians: the whole command (interpreter and cluster start included) and
the rendering alone (from the first file sent to the last result, as the
command's JSON summary gives it), each as files per second and real-time
factor (audio time / wall time), and the scaling against one worker.  With
--render-tool it also times `vdchorus-render --out-dir DIR -j N` on the same
files, in the same rounds.  Pin it to the cores it may use, e.g.

    taskset -c 0-11 bench/python_batch_scaling.py --build build

The files are made in a temporary folder ($TMPDIR, else /tmp) and removed
afterwards.  Every output is flushed to disk before it is renamed into place,
so on a slow disk part of the figure at many workers is the disk's."""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import soundfile as sf

SECONDS = 60
RATE = 48000


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def make_inputs(folder, count):
    """`count` copies of one minute of white noise at a quarter of full
    scale, as distinct files (the chorus costs the same on any signal)."""
    rng = np.random.default_rng(1)
    x = rng.uniform(-0.25, 0.25, SECONDS * RATE)
    first = os.path.join(folder, "take-000.wav")
    sf.write(first, x.astype(np.float32), RATE, subtype="PCM_24")
    files = [first]
    for i in range(1, count):
        path = os.path.join(folder, f"take-{i:03d}.wav")
        shutil.copyfile(first, path)
        files.append(path)
    return files


def run_batch(env, in_dir, out_dir, workers):
    started = time.monotonic()
    result = subprocess.run(
        [sys.executable, "-m", "vdchorus.batch", in_dir, out_dir, "--workers", str(workers),
         "--quiet", "--json"],
        env=env, capture_output=True, text=True)
    wall = time.monotonic() - started
    if result.returncode != 0:
        sys.exit(f"the batch failed (status {result.returncode}):\n{result.stderr}")
    summary = json.loads(result.stdout)
    return wall, summary["render_seconds"]


def run_tool(tool, files, out_dir, jobs):
    started = time.monotonic()
    result = subprocess.run([tool, "--quiet", "--out-dir", out_dir, "-j", str(jobs), *files],
                            capture_output=True, text=True)
    wall = time.monotonic() - started
    if result.returncode != 0:
        sys.exit(f"vdchorus-render failed (status {result.returncode}):\n{result.stderr}")
    return wall


def main():
    cores = len(os.sched_getaffinity(0))
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default="build", help="the build folder (default: build)")
    p.add_argument("--files", type=int, default=100, help="files of one minute (default: 100)")
    p.add_argument("--reps", type=int, default=3, help="rounds (default: 3)")
    p.add_argument("--workers", type=int, nargs="+", help=f"worker counts (default: 1 2 4 8 {cores})")
    p.add_argument("--render-tool", action="store_true",
                   help="also time vdchorus-render -j N from the build on the same files")
    args = p.parse_args()
    counts = args.workers or sorted({c for c in (1, 2, 4, 8) if c < cores} | {cores})

    build = os.path.realpath(args.build)
    package = os.path.join(build, "python")
    if not os.path.exists(os.path.join(package, "vdchorus", "batch.py")):
        sys.exit(f"no {package}/vdchorus: build the project (with the Python package) first")
    tool = os.path.join(build, "tools", "vdchorus-render")
    if args.render_tool and not os.access(tool, os.X_OK):
        sys.exit(f"no {tool}: build the project first")
    env = dict(os.environ)
    env["PYTHONPATH"] = package + (os.pathsep + env["PYTHONPATH"] if env.get("PYTHONPATH") else "")

    work = tempfile.mkdtemp(prefix="vdchorus-batch-bench-")
    try:
        in_dir = os.path.join(work, "in")
        os.mkdir(in_dir)
        files = make_inputs(in_dir, args.files)
        out_dir = os.path.join(work, "out")
        batch_wall = {c: [] for c in counts}
        batch_render = {c: [] for c in counts}
        tool_wall = {c: [] for c in counts}
        for rep in range(args.reps):
            for c in counts:
                shutil.rmtree(out_dir, ignore_errors=True)
                wall, rendering = run_batch(env, in_dir, out_dir, c)
                batch_wall[c].append(wall)
                batch_render[c].append(rendering)
                if args.render_tool:
                    shutil.rmtree(out_dir, ignore_errors=True)
                    tool_wall[c].append(run_tool(tool, files, out_dir, c))
                print(f"round {rep + 1}, {c} workers: {wall:.2f} s", file=sys.stderr, flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    audio = args.files * SECONDS
    print(f"Machine: {cpu_model()}, {os.cpu_count()} CPUs, {cores} of them for this run; "
          f"{args.files} files of {SECONDS} s (48 kHz, 24-bit mono WAV), "
          f"medians of {args.reps} interleaved rounds")
    print()
    head = "| workers | command, s | files/s | real-time factor | rendering, s | files/s | " \
           "real-time factor | scaling |"
    rule = "|---:|---:|---:|---:|---:|---:|---:|---:|"
    if args.render_tool:
        head += " vdchorus-render -j N, s | files/s |"
        rule += "---:|---:|"
    print(head)
    print(rule)
    base = statistics.median(batch_render[counts[0]])
    for c in counts:
        w = statistics.median(batch_wall[c])
        r = statistics.median(batch_render[c])
        row = (f"| {c} | {w:.2f} | {args.files / w:.1f} | {audio / w:.0f} | {r:.2f} | "
               f"{args.files / r:.1f} | {audio / r:.0f} | {base / r:.2f}x |")
        if args.render_tool:
            t = statistics.median(tool_wall[c])
            row += f" {t:.2f} | {args.files / t:.1f} |"
        print(row)


if __name__ == "__main__":
    main()
