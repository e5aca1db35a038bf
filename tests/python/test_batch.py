"""python3 -m vdchorus.batch: a folder rendered on a cluster of worker
processes, compared file for file with single vdchorus.render_file calls."""

import contextlib
import json
import os
import re
import signal
import socket
import subprocess
import sys
import time

import numpy as np
import pytest
import soundfile as sf

import batch_helpers
import vdchorus
from vdchorus import batch

PARAMS = dict(rate=3.5, depth=80.0, type=2, block_size=200)
ARGS = ["--rate", "3.5", "--depth", "80", "--type", "2", "--block", "200"]

# Name in IN_DIR, sample rate, channels, frames, sample encoding, and the
# container where the extension is not its name.
CORPUS = [
    ("mono-48k-pcm16.wav", 48000, 1, 36000, "PCM_16", None),
    ("stereo-44k1-pcm24.wav", 44100, 2, 57330, "PCM_24", None),
    ("mono-96k-float.wav", 96000, 1, 38400, "FLOAT", None),
    ("quad-32k.flac", 32000, 4, 28800, "PCM_16", None),
    ("mono-22k.aiff", 22050, 1, 24255, "PCM_24", None),
    ("stereo-11k.snd", 11025, 2, 5000, "PCM_16", "AU"),
    ("tiny-8k.wav", 8000, 1, 80, "PCM_16", None),  # shorter than one block
    ("empty.wav", 44100, 1, 0, "PCM_16", None),
    ("sub/deeper-16k.wav", 16000, 2, 8000, "PCM_16", None),  # with --recursive only
]
TOP = [c[0] for c in CORPUS if "/" not in c[0]]
ALL = [c[0] for c in CORPUS]
SECONDS = {c[0]: c[3] / c[1] for c in CORPUS}


def python_env():
    """The environment of a child interpreter that imports what this one does."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    return env


@pytest.fixture(scope="session")
def corpus(tmp_path_factory):
    """IN_DIR with the corpus, a file that is not audio and a hidden file
    (damaged: it fails if the batch picks it up), and the single renders of
    every file."""
    root = tmp_path_factory.mktemp("corpus")
    src, refs = root / "in", root / "refs"
    for i, (name, rate, channels, frames, subtype, container) in enumerate(CORPUS):
        path = src / name
        path.parent.mkdir(parents=True, exist_ok=True)
        x = np.random.default_rng(i).uniform(-0.5, 0.5, (frames, channels)).astype(np.float32)
        sf.write(path, x, rate, subtype=subtype, format=container)
        ref = refs / name
        ref.parent.mkdir(parents=True, exist_ok=True)
        vdchorus.render_file(str(path), str(ref), format=container, **PARAMS)
    (src / "notes.txt").write_text("not audio\n")
    (src / ".hidden.wav").write_bytes(b"RIFF not a file anyone asked for")
    return src, refs


def copy_inputs(corpus, dest, names):
    src, _ = corpus
    for name in names:
        (dest / name).parent.mkdir(parents=True, exist_ok=True)
        os.link(src / name, dest / name)


def tree(folder):
    """Every file and folder under `folder`, hidden ones included."""
    found = set()
    for base, dirs, files in os.walk(folder):
        rel = os.path.relpath(base, folder)
        for n in dirs + files:
            found.add(os.path.normpath(os.path.join(rel, n)))
    return found


def same_audio(a, b):
    """The same format, encoding, layout and samples, bit for bit.  The bytes
    of the files may differ: libsndfile stamps float WAV files with the time
    they were written."""
    ia, ib = sf.info(str(a)), sf.info(str(b))
    if (ia.format, ia.subtype, ia.samplerate, ia.channels, ia.frames) != (
            ib.format, ib.subtype, ib.samplerate, ib.channels, ib.frames):
        return False
    dtype = "float32" if ia.subtype in ("FLOAT", "DOUBLE") else "int32"
    xa, _ = sf.read(str(a), dtype=dtype, always_2d=True)
    xb, _ = sf.read(str(b), dtype=dtype, always_2d=True)
    return xa.tobytes() == xb.tobytes()


def assert_rendered(out_dir, refs, names):
    for name in names:
        assert same_audio(out_dir / name, refs / name), name


@contextlib.contextmanager
def separate_cluster(folder, workers):
    """A cluster started apart from the batch, as a user would: a scheduler
    process and single-threaded worker processes.  Yields the scheduler's
    address and process."""
    address_file = folder / "scheduler.json"
    common = dict(env=python_env(), cwd=folder, stdout=subprocess.DEVNULL,
                  stderr=subprocess.DEVNULL, start_new_session=True)
    procs = [
        subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
             "--port", "0", "--no-dashboard", "--scheduler-file", str(address_file)],
            **common,
        )
    ]
    try:
        deadline = time.monotonic() + 60
        while not address_file.exists() or not address_file.read_text().strip():
            assert procs[0].poll() is None, "the scheduler did not start"
            assert time.monotonic() < deadline, "the scheduler did not start"
            time.sleep(0.05)
        address = json.loads(address_file.read_text())["address"]
        procs.append(
            subprocess.Popen(
                [sys.executable, "-m", "distributed.cli.dask_worker", address, "--nworkers",
                 str(workers), "--nthreads", "1", "--no-dashboard", "--memory-limit", "0"],
                **common,
            )
        )
        from distributed import Client

        with Client(address, timeout=30, set_as_default=False) as client:
            client.wait_for_workers(workers, timeout=60)
        yield address, procs[0]
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.terminate()
        for p in reversed(procs):
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                pass
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            p.wait()


@pytest.fixture(scope="session")
def scheduler(tmp_path_factory):
    with separate_cluster(tmp_path_factory.mktemp("cluster"), 3) as (address, _):
        yield address


def run_cli(args, **kwargs):
    return subprocess.run(
        [sys.executable, "-m", "vdchorus.batch", *args],
        env=python_env(),
        capture_output=True,
        text=True,
        timeout=120,
        **kwargs,
    )


# A worker holds two tasks at a time (the scheduler sends a little more than
# its threads), and the scheduler blames a death on every task the worker
# held: a file that happens to sit beside the killer on two dying workers is
# given up by the scheduler, and the batch must render it again.  With one
# worker, every death leaves the cluster without workers until it restarts.
# Debian's distributed starts its in-process cluster through a tornado call
# that newer tornado deprecates.
@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
@pytest.mark.parametrize("workers", [1, 3])
def test_local_cluster_renders_each_file_as_a_single_render_and_reports_the_failures(
        corpus, tmp_path, capsys, workers):
    """The batch's own cluster of worker processes: every good file equals its
    single render; a damaged input, a render that kills its worker, a
    read-only output and an output name taken by a folder are reported with
    their reasons, and the rest complete, those the dying worker held among
    them."""
    src, refs = corpus
    in_dir, out_dir = tmp_path / "in", tmp_path / "out"
    in_dir.mkdir()
    copy_inputs(corpus, in_dir, TOP + ["notes.txt", ".hidden.wav", "sub/deeper-16k.wav"])
    (in_dir / "damaged.wav").write_bytes(b"RIFF\x10\x00\x00\x00WAVEfmt garbage")
    os.link(src / "mono-48k-pcm16.wav", in_dir / "die.wav")
    out_dir.mkdir()
    (out_dir / "mono-22k.aiff").write_bytes(b"keep me")
    os.chmod(out_dir / "mono-22k.aiff", 0o444)
    (out_dir / "tiny-8k.wav").mkdir()

    started = time.monotonic()
    rc = batch.main([str(in_dir), str(out_dir), "--workers", str(workers), "--json", *ARGS],
                    render=batch_helpers.render_or_die)
    elapsed = time.monotonic() - started
    captured = capsys.readouterr()
    summary = json.loads(captured.out)

    assert rc == batch.EXIT_FAILURE
    good = [n for n in TOP if n not in ("mono-22k.aiff", "tiny-8k.wav")]
    assert_rendered(out_dir, refs, good)
    assert (out_dir / "mono-22k.aiff").read_bytes() == b"keep me"
    assert tree(out_dir) == set(good) | {"mono-22k.aiff", "tiny-8k.wav"}, "a temporary file stayed"

    reasons = {f["file"]: f["reason"] for f in summary["failures"]}
    assert set(reasons) == {"damaged.wav", "die.wav", "mono-22k.aiff", "tiny-8k.wav"}
    for name, words in [("damaged.wav", "Error opening"),
                        ("die.wav",
                         "worker died while rendering it (tried 4 times, 2 of them alone)"),
                        ("mono-22k.aiff", "read-only"), ("tiny-8k.wav", "folder")]:
        assert words in reasons[name], reasons[name]
        assert f"{name}: FAILED: " in captured.err

    audio = sum(SECONDS[n] for n in good)
    assert summary["files"] == len(TOP) + 2
    assert (summary["rendered"], summary["failed"], summary["kept"]) == (len(good), 4, 0)
    assert summary["ignored"] == 1  # notes.txt; the hidden file is not counted
    assert summary["subfolders_left_out"] == 1
    assert f"1 subfolder of {in_dir} left out (--recursive renders them)" in captured.err
    assert summary["audio_seconds"] == pytest.approx(audio, rel=1e-12)
    assert summary["audio_hours"] == pytest.approx(audio / 3600, rel=1e-12)
    assert summary["startup_seconds"] > 0 and summary["render_seconds"] > 0
    assert (summary["startup_seconds"] + summary["render_seconds"] < summary["wall_seconds"]
            <= elapsed)
    assert summary["realtime_factor"] == pytest.approx(audio / summary["wall_seconds"], rel=1e-9)
    assert summary["render_realtime_factor"] == pytest.approx(audio / summary["render_seconds"],
                                                              rel=1e-9)


def test_scheduler_address_renders_the_tree_and_a_second_run_keeps_what_exists(
        corpus, scheduler, tmp_path):
    """--scheduler with a cluster started apart; --recursive mirrors the
    subfolders, with OUT_DIR inside IN_DIR left out of the walk; stale
    staging folders of runs that are gone are removed, others left alone;
    --no-clobber keeps outputs that exist."""
    _, refs = corpus
    in_dir = tmp_path / "in"
    out_dir = in_dir / "rendered"
    copy_inputs(corpus, in_dir, ALL)
    out_dir.mkdir()
    gone = subprocess.Popen(["true"])
    gone.wait()
    host = socket.gethostname()
    stale = out_dir / f".vdchorus-batch-{host}-{gone.pid}.tmp"
    live = out_dir / f".vdchorus-batch-{host}-{os.getpid()}.tmp"
    for folder in (stale, live):
        folder.mkdir()
        (folder / "0.mono-48k-pcm16.wav").write_bytes(b"RIFF half")

    first = run_cli([str(in_dir), str(out_dir), "--scheduler", scheduler, "--recursive", *ARGS])
    assert first.returncode == 0, first.stderr
    assert_rendered(out_dir, refs, ALL)
    assert tree(out_dir) == set(ALL) | {"sub", live.name, f"{live.name}/0.mono-48k-pcm16.wav"}
    assert re.search(rf"^{len(ALL)} of {len(ALL)} files rendered into ", first.stdout, re.M), \
        first.stdout
    audio = sum(SECONDS.values())
    m = re.search(r"audio ([0-9.]+) h \(([0-9.]+) s\) in ([0-9.]+) s wall time "
                  r".*real-time factor ([0-9.]+)", first.stdout)
    assert m, first.stdout
    assert float(m[1]) == pytest.approx(audio / 3600, abs=5e-5)
    assert float(m[2]) == pytest.approx(audio, abs=5e-3)
    assert float(m[4]) == pytest.approx(audio / float(m[3]), rel=0.05, abs=0.05)
    for name in ALL:
        assert f"{name}: " in first.stderr

    (out_dir / "quad-32k.flac").write_bytes(b"edited by hand")
    os.unlink(out_dir / "sub" / "deeper-16k.wav")
    second = run_cli([str(in_dir), str(out_dir), "--scheduler", scheduler, "-r", "--no-clobber",
                      *ARGS])
    assert second.returncode == 0, second.stderr
    assert (out_dir / "quad-32k.flac").read_bytes() == b"edited by hand"
    assert_rendered(out_dir, refs, ["sub/deeper-16k.wav"])
    assert re.search(rf"^1 of {len(ALL)} files rendered into .*, {len(ALL) - 1} kept",
                     second.stdout, re.M), second.stdout


def test_output_format_and_encoding_follow_the_options(corpus, scheduler, tmp_path):
    """--format renames and converts every output, --subtype sets its
    samples, --ext chooses the inputs; each output equals the single render
    asked for the same."""
    src, _ = corpus
    in_dir, out_dir, refs = tmp_path / "in", tmp_path / "out", tmp_path / "refs"
    names = ["mono-48k-pcm16.wav", "stereo-44k1-pcm24.wav", "mono-22k.aiff"]
    in_dir.mkdir()
    refs.mkdir()
    copy_inputs(corpus, in_dir, names + ["quad-32k.flac"])
    flacs = [n.rsplit(".", 1)[0] + ".flac" for n in names]
    for name, flac in zip(names, flacs):
        vdchorus.render_file(str(src / name), str(refs / flac), subtype="PCM_24", **PARAMS)
    result = run_cli([str(in_dir), str(out_dir), "--scheduler", scheduler, "--format", "flac",
                      "--subtype", "pcm_24", "--ext", "WAV,.aiff", *ARGS])
    assert result.returncode == 0, result.stderr
    assert tree(out_dir) == set(flacs)
    assert_rendered(out_dir, refs, flacs)
    assert sf.info(str(out_dir / flacs[0])).subtype == "PCM_24"


def make_same_folder(tmp, src):
    (tmp / "in").mkdir()
    os.link(src / "tiny-8k.wav", tmp / "in" / "a.wav")
    return ["in", "in"]


def make_two_to_one(tmp, src):
    (tmp / "in").mkdir()
    os.link(src / "tiny-8k.wav", tmp / "in" / "a.wav")
    os.link(src / "quad-32k.flac", tmp / "in" / "a.flac")
    return ["in", "out", "--format", "flac"]


def make_output_over_input(tmp, src):
    # OUT_DIR/in is IN_DIR; with --recursive IN_DIR/in/x.wav would go to OUT_DIR/in/x.wav.
    (tmp / "out" / "in" / "in").mkdir(parents=True)
    os.link(src / "tiny-8k.wav", tmp / "out" / "in" / "x.wav")
    os.link(src / "mono-48k-pcm16.wav", tmp / "out" / "in" / "in" / "x.wav")
    return ["out/in", "out", "--recursive"]


def make_hard_link_output(tmp, src):
    (tmp / "in").mkdir()
    (tmp / "out").mkdir()
    os.link(src / "tiny-8k.wav", tmp / "in" / "x.wav")
    os.link(tmp / "in" / "x.wav", tmp / "out" / "x.wav")
    return ["in", "out"]


def make_no_input(tmp, src):
    return ["missing", "out"]


def make_bad_format(tmp, src):
    (tmp / "in").mkdir()
    return ["in", "out", "--format", "xyz"]


def make_bad_rate(tmp, src):
    (tmp / "in").mkdir()
    return ["in", "out", "--rate", "25"]


def make_workers_with_scheduler(tmp, src):
    (tmp / "in").mkdir()
    return ["in", "out", "--workers", "2"]


def rate_refusal():
    with pytest.raises(ValueError) as e:
        vdchorus.Chorus(48000, rate=25)
    return str(e.value)


@pytest.mark.parametrize(
    "make, message",
    [
        (make_same_folder, "is the input folder"),
        (make_two_to_one, "a.flac and a.wav would both be rendered to"),
        (make_output_over_input, "would be rendered over the input x.wav"),
        (make_hard_link_output, "would be rendered over the input x.wav"),
        (make_no_input, "missing is not a folder"),
        (make_bad_format, "--format xyz"),
        (make_bad_rate, None),
        (make_workers_with_scheduler, "--workers and --threads-per-worker shape the local cluster"),
    ],
    ids=["same-folder", "two-inputs-one-output", "output-over-input", "hard-link", "no-input",
         "bad-format", "bad-rate", "workers-with-scheduler"],
)
def test_batches_that_cannot_be_carried_out_are_refused_before_anything_starts(
        corpus, tmp_path, monkeypatch, capsys, make, message):
    src, _ = corpus
    argv = make(tmp_path, src)
    before = tree(tmp_path)
    contents = {p: (tmp_path / p).read_bytes() for p in before if (tmp_path / p).is_file()}
    monkeypatch.chdir(tmp_path)
    # Nothing listens there: a batch that tried to start would fail otherwise.
    rc = batch.main([*argv, "--scheduler", "tcp://127.0.0.1:9", "--connect-timeout", "1"])
    err = capsys.readouterr().err
    assert rc == batch.EXIT_USAGE, err
    assert (message or rate_refusal()) in err
    assert tree(tmp_path) == before
    assert {p: (tmp_path / p).read_bytes() for p in contents} == contents


def test_a_worker_with_another_vdchorus_renders_nothing(corpus, tmp_path):
    """Its output could differ from the other workers' (white-box: a cluster
    of mixed versions is not built here)."""
    src, _ = corpus
    staged, output = tmp_path / "0.x.wav", tmp_path / "x.wav"
    result = batch.render_one(str(src / "tiny-8k.wav"), str(staged), str(output), PARAMS,
                              version="0.0.0")
    assert result == {"error": f"not rendered: the worker has vdchorus {vdchorus.__version__}, "
                               "this command 0.0.0"}
    assert tree(tmp_path) == set()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_an_unreachable_scheduler_fails_every_file_and_leaves_nothing(corpus, tmp_path):
    in_dir, out_dir = tmp_path / "in", tmp_path / "out"
    in_dir.mkdir()
    copy_inputs(corpus, in_dir, ["tiny-8k.wav", "mono-48k-pcm16.wav"])
    result = run_cli([str(in_dir), str(out_dir), "--scheduler", f"tcp://127.0.0.1:{free_port()}",
                      "--connect-timeout", "2"])
    assert result.returncode == batch.EXIT_FAILURE
    assert "cannot use the scheduler at tcp://127.0.0.1:" in result.stderr
    assert "tiny-8k.wav: FAILED: not rendered: no cluster" in result.stderr
    assert tree(out_dir) == set()


def long_takes(folder, count):
    """IN_DIR with `count` names of one minute of 48 kHz audio (hard links of
    one file: some 2 s of rendering on two workers for 99 of them, far more
    than a stop takes), and the single render of that file."""
    in_dir = folder / "in"
    in_dir.mkdir()
    x = np.random.default_rng(7).uniform(-0.5, 0.5, 48000 * 60).astype(np.float32)
    sf.write(in_dir / "take-00.wav", x, 48000, subtype="PCM_16")
    for i in range(1, count):
        os.link(in_dir / "take-00.wav", in_dir / f"take-{i:02d}.wav")
    ref = folder / "ref.wav"
    vdchorus.render_file(str(in_dir / "take-00.wav"), str(ref))
    return in_dir, ref


def assert_whole_takes(out_dir, ref, written):
    outputs = tree(out_dir)
    assert len(outputs) == written, outputs
    assert all(re.fullmatch(r"take-\d\d\.wav", n) for n in outputs), outputs
    for name in outputs:
        assert same_audio(out_dir / name, ref), name


def test_interrupt_stops_the_cluster_and_leaves_only_whole_files(tmp_path):
    """Ctrl-C at a terminal (SIGINT to the whole process group) in the middle
    of a batch: exit 130, every output there is complete, no temporary file
    stays, and no worker process outlives the command."""
    count = 99
    in_dir, ref = long_takes(tmp_path, count)
    out_dir = tmp_path / "out"
    proc = subprocess.Popen(
        [sys.executable, "-m", "vdchorus.batch", str(in_dir), str(out_dir), "--workers", "2"],
        env=python_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
        start_new_session=True)
    try:
        first = proc.stderr.readline()
        assert first.startswith(f"[ 1/{count}] take-"), first
        os.killpg(proc.pid, signal.SIGINT)
        _, rest = proc.communicate(timeout=60)
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
    assert proc.returncode == batch.EXIT_INTERRUPTED, rest
    m = re.search(r"interrupted; (\d+) of (\d+) files were written", rest)
    assert m, rest
    written = int(m[1])
    assert 1 <= written < count and int(m[2]) == count
    assert_whole_takes(out_dir, ref, written)

    deadline = time.monotonic() + 20
    while True:
        try:
            os.killpg(proc.pid, 0)
        except ProcessLookupError:
            break
        assert time.monotonic() < deadline, "worker processes outlived the batch"
        time.sleep(0.1)


def test_a_scheduler_lost_in_the_middle_fails_the_rest_and_leaves_only_whole_files(tmp_path):
    count = 99
    in_dir, ref = long_takes(tmp_path, count)
    out_dir = tmp_path / "out"
    with separate_cluster(tmp_path, 2) as (address, scheduler_process):
        proc = subprocess.Popen(
            [sys.executable, "-m", "vdchorus.batch", str(in_dir), str(out_dir), "--scheduler",
             address],
            env=python_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            first = proc.stderr.readline()
            assert first.startswith(f"[ 1/{count}] take-"), first
            os.killpg(scheduler_process.pid, signal.SIGKILL)
            out, rest = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    assert proc.returncode == batch.EXIT_FAILURE, rest
    assert "not rendered: the connection to the cluster was lost" in rest
    m = re.search(rf"^(\d+) of {count} files rendered into .*, (\d+) failed", out, re.M)
    assert m and int(m[1]) + int(m[2]) == count, out
    assert_whole_takes(out_dir, ref, int(m[1]))
