"""Render every audio file of a folder through the chorus on a Dask cluster.

    python3 -m vdchorus.batch IN_DIR OUT_DIR [--scheduler ADDRESS] [--workers N] ...

Without --scheduler a local cluster of N worker processes (one thread each)
is started for the run and closed after it; with --scheduler the files are
rendered on that cluster, whose workers must see IN_DIR and OUT_DIR under the
same paths and be able to import vdchorus.

How files are written.  A worker renders each file with vdchorus.render_file
into a staging folder beside its output (a hidden ".vdchorus-batch-*.tmp"
folder of this run), and only this process moves a finished file to its
output name, with one rename in the same folder.  An output is therefore
either absent or complete: a file that fails, a worker that dies and an
interrupted run leave nothing under an output name, and the staging folders
are removed when the run ends (those of a run on this machine that was
killed outright are removed by the next run into the same folder).

Exit status: 0 when every file was rendered (or skipped with --no-clobber),
1 when any file failed or the cluster could not be used, 2 for a command
line that cannot be carried out (nothing is rendered then), 130 when
interrupted.
"""

from __future__ import annotations

import argparse
import errno
import json
import logging
import os
import shutil
import signal
import socket
import stat
import sys
import threading
import time
import uuid
from concurrent.futures import CancelledError
from dataclasses import dataclass, field
from typing import Callable, Optional, TextIO

EXIT_OK = 0
EXIT_FAILURE = 1
EXIT_USAGE = 2
EXIT_INTERRUPTED = 130

PROG = "vdchorus.batch"

# File name extensions by the major format that libsndfile reads under them.
# Headerless (RAW) files are left out: they cannot be read without being told
# their layout.
_EXTENSIONS_BY_FORMAT = {
    "WAV": ("wav", "wave"),
    "WAVEX": ("wav",),
    "RF64": ("rf64",),
    "W64": ("w64",),
    "AIFF": ("aif", "aiff", "aifc"),
    "CAF": ("caf",),
    "AU": ("au", "snd"),
    "FLAC": ("flac",),
    "OGG": ("ogg", "oga", "opus"),
    "MP3": ("mp3", "mp2", "mp1"),
    "AVR": ("avr",),
    "HTK": ("htk",),
    "SVX": ("iff", "svx", "8svx"),
    "MAT5": ("mat",),
    "MAT4": ("mat",),
    "MPC2K": ("mpc",),
    "PAF": ("paf",),
    "PVF": ("pvf",),
    "SD2": ("sd2",),
    "SDS": ("sds",),
    "IRCAM": ("sf", "ircam"),
    "VOC": ("voc",),
    "NIST": ("nist", "sph"),
    "WVE": ("wve",),
    "XI": ("xi",),
}

_STAGING_PREFIX = ".vdchorus-batch-"
_STAGING_SUFFIX = ".tmp"
_KEPT = "kept"  # _commit: the output appeared meanwhile and is left alone


class UsageError(Exception):
    """A command line that cannot be carried out; nothing has been rendered."""


def format_of_extension(ext: str) -> Optional[str]:
    """The major format written under an extension (the first listed above)."""
    ext = ext.lower()
    for f, exts in _EXTENSIONS_BY_FORMAT.items():
        if ext in exts:
            return f
    return None


def audio_extensions() -> frozenset:
    """The extensions (lower case, without the dot) of the files rendered by
    default: those of the formats this machine's libsndfile reads."""
    import soundfile

    formats = soundfile.available_formats()
    return frozenset(e for f, exts in _EXTENSIONS_BY_FORMAT.items() if f in formats for e in exts)


@dataclass
class Job:
    index: int
    input: str  # absolute path of the input file
    output: str  # absolute path of the output file
    name: str  # the input as the user sees it: its path inside IN_DIR
    size: int
    staged: str = ""  # where the worker writes it


@dataclass
class Plan:
    jobs: list = field(default_factory=list)
    # (name, output, reason) of files refused before rendering
    refused: list = field(default_factory=list)
    # names of files whose output exists and is left alone (--no-clobber)
    kept: list = field(default_factory=list)
    ignored: int = 0  # files that are not audio by their extension
    subfolders: int = 0  # left out without --recursive
    staging: dict = field(default_factory=dict)  # output folder -> its staging folder


def _same_place(a: str, b: str) -> bool:
    try:
        return os.path.samefile(a, b)
    except OSError:
        return os.path.realpath(a) == os.path.realpath(b)


def _scan(in_dir: str, out_dir: str, recursive: bool, extensions: frozenset):
    """The audio files of IN_DIR as (path inside IN_DIR, absolute path, stat),
    sorted by name; the count of other files; the count of subfolders left
    out (without `recursive`); and the folders that could not be read.  Hidden files and folders are left out, and so are files that
    are not regular files (a FIFO would block the worker that opens it).  With
    `recursive`, subfolders are walked without following symbolic links to
    folders, and OUT_DIR is never walked when it lies inside IN_DIR."""
    found, unreadable = [], []
    ignored = subfolders = 0
    out_real = os.path.realpath(out_dir)
    pending = [""]
    while pending:
        rel = pending.pop()
        folder = os.path.join(in_dir, rel) if rel else in_dir
        try:
            with os.scandir(folder) as it:
                entries = sorted(it, key=lambda e: e.name)
        except OSError as e:
            unreadable.append((rel or ".", e.strerror or str(e)))
            continue
        for entry in entries:
            if entry.name.startswith("."):
                continue
            relname = os.path.join(rel, entry.name) if rel else entry.name
            try:
                if entry.is_dir(follow_symlinks=False):
                    if os.path.realpath(entry.path) == out_real:
                        continue
                    if recursive:
                        pending.append(relname)
                    else:
                        subfolders += 1
                    continue
                st = os.stat(entry.path)
            except OSError:
                ignored += 1
                continue
            if not stat.S_ISREG(st.st_mode):
                ignored += 1
                continue
            ext = os.path.splitext(entry.name)[1][1:].lower()
            if ext not in extensions:
                ignored += 1
                continue
            found.append((relname, os.path.abspath(entry.path), st))
    found.sort(key=lambda f: f[0])
    return found, ignored, subfolders, unreadable


def _output_name(relname: str, fmt: Optional[str]) -> str:
    if not fmt:
        return relname
    stem, ext = os.path.splitext(relname)
    if not ext or os.path.basename(stem) == "":
        stem = relname
    return stem + "." + fmt


def _output_refusal(path: str) -> Optional[str]:
    """Why an existing `path` may not be replaced by a rendered file, or None.
    Only a regular file that is not read-only by its mode is replaced; a
    symbolic link is refused rather than replaced or followed out of OUT_DIR."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return None
    except OSError as e:
        return f"cannot check the output: {e.strerror}"
    if stat.S_ISLNK(st.st_mode):
        return "the output is a symbolic link; refusing to replace it"
    if stat.S_ISDIR(st.st_mode):
        return "the output is a folder"
    if not stat.S_ISREG(st.st_mode):
        return "the output is not a regular file; refusing to replace it"
    if st.st_mode & 0o222 == 0:
        return "the output is read-only; refusing to replace it"
    return None


def _staging_name() -> str:
    host = socket.gethostname().replace(os.sep, "_") or "host"
    return f"{_STAGING_PREFIX}{host}-{os.getpid()}{_STAGING_SUFFIX}"


def _remove_stale_staging(folder: str) -> None:
    """Removes the staging folders that runs on this machine which no longer
    exist left in `folder` (a run killed outright cannot remove its own)."""
    host = socket.gethostname().replace(os.sep, "_") or "host"
    prefix = f"{_STAGING_PREFIX}{host}-"
    try:
        names = os.listdir(folder)
    except OSError:
        return
    for name in names:
        if not (name.startswith(prefix) and name.endswith(_STAGING_SUFFIX)):
            continue
        pid = name[len(prefix) : -len(_STAGING_SUFFIX)]
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            os.kill(int(pid), 0)
            continue  # that run is still going (or the number was reused)
        except ProcessLookupError:
            pass
        except OSError:
            continue
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path, ignore_errors=True)


def plan_batch(
    in_dir: str,
    out_dir: str,
    *,
    recursive: bool = False,
    fmt: Optional[str] = None,
    extensions: Optional[frozenset] = None,
    no_clobber: bool = False,
) -> Plan:
    """Finds the files to render and their outputs; raises UsageError when the
    batch cannot be carried out at all: IN_DIR is not a folder, OUT_DIR is
    IN_DIR, two inputs would render to one output, or an output would replace
    an input.  Creates OUT_DIR (and, with `recursive`, its subfolders)."""
    if not os.path.isdir(in_dir):
        raise UsageError(f"{in_dir} is not a folder")
    if os.path.exists(out_dir) and not os.path.isdir(out_dir):
        raise UsageError(f"{out_dir} exists and is not a folder")
    if os.path.isdir(out_dir) and _same_place(in_dir, out_dir):
        raise UsageError(
            f"{out_dir} is the input folder: the outputs would replace the inputs; "
            "choose another output folder"
        )
    if extensions is None:
        extensions = audio_extensions()
    in_dir = os.path.abspath(in_dir)
    out_dir = os.path.abspath(out_dir)
    found, ignored, subfolders, unreadable = _scan(in_dir, out_dir, recursive, extensions)

    plan = Plan(ignored=ignored, subfolders=subfolders)
    for rel, reason in unreadable:
        plan.refused.append((rel, "", f"cannot read the folder: {reason}"))
    inputs = {}  # (device, inode) of each input -> its name
    for relname, path, st in found:
        inputs[(st.st_dev, st.st_ino)] = relname
    real_inputs = {os.path.realpath(path): relname for relname, path, _ in found}

    taken = {}  # output -> the input that renders to it
    clashes = []
    for relname, path, st in found:
        output = os.path.join(out_dir, _output_name(relname, fmt))
        key = os.path.realpath(output)
        if key in taken:
            clashes.append(f"{taken[key]} and {relname} would both be rendered to {output}")
            continue
        taken[key] = relname
        victim = real_inputs.get(key)
        try:
            ost = os.stat(output)
            victim = victim or inputs.get((ost.st_dev, ost.st_ino))
        except OSError:
            pass
        if victim is not None:
            clashes.append(f"{relname} would be rendered over the input {victim} ({output})")
            continue
        plan.jobs.append(Job(len(plan.jobs), path, output, relname, st.st_size))
    if clashes:
        raise UsageError("refusing to start:\n  " + "\n  ".join(clashes))

    jobs = []
    for job in plan.jobs:
        if no_clobber and os.path.lexists(job.output):
            plan.kept.append(job.name)
            continue
        refusal = _output_refusal(job.output)
        if refusal:
            plan.refused.append((job.name, job.output, refusal))
            continue
        jobs.append(job)
    plan.jobs = jobs

    try:
        os.makedirs(out_dir, exist_ok=True)
    except OSError as e:
        raise UsageError(f"cannot make the folder {out_dir}: {e.strerror}") from None
    jobs = []
    for job in plan.jobs:
        folder = os.path.dirname(job.output)
        staging = plan.staging.get(folder)
        if staging is None:
            try:
                os.makedirs(folder, exist_ok=True)
                _remove_stale_staging(folder)
                staging = os.path.join(folder, _staging_name())
                os.makedirs(staging, exist_ok=True)
            except OSError as e:
                reason = f"cannot write into {folder}: {e.strerror}"
                plan.refused.append((job.name, job.output, reason))
                continue
            plan.staging[folder] = staging
        job.staged = os.path.join(staging, f"{job.index}.{os.path.basename(job.output)}")
        jobs.append(job)
    plan.jobs = jobs
    return plan


def remove_staging(plan: Plan) -> None:
    """Removes the staging folders.  A worker of a cluster that lost this run
    may still be writing into one; once a folder is gone nothing can be
    created in it, so the removal is repeated until it is."""
    for staging in plan.staging.values():
        for _ in range(20):
            shutil.rmtree(staging, ignore_errors=True)
            if not os.path.lexists(staging):
                break
            time.sleep(0.05)


def _reason(e: BaseException, staged: str, output: str) -> str:
    text = str(e) or type(e).__name__
    if isinstance(e, OSError) and e.strerror:
        text = e.strerror + (f": {e.filename}" if e.filename else "")
    return text.replace(staged, output)


def render_one(
    in_path: str,
    staged: str,
    output: str,
    params: dict,
    render: Optional[Callable] = None,
    version: Optional[str] = None,
) -> dict:
    """Runs on a worker: renders `in_path` into `staged`, flushes it to disk and
    returns the input's length, or {"error": reason} (errors travel as text:
    not every library's exception survives the trip back).  A worker whose
    vdchorus is not `version` renders nothing: its output could differ from
    the others' and from a single render on the machine that sent the work."""
    try:
        import soundfile

        import vdchorus

        here = getattr(vdchorus, "__version__", None)
        if version is not None and here != version:
            reason = f"not rendered: the worker has vdchorus {here}, this command {version}"
            return {"error": reason}
        if render is None:
            from vdchorus import render_file as render
        ext = os.path.splitext(output)[1][1:].upper()
        if "format" not in params and ext and ext not in soundfile.available_formats():
            # An extension that is not the container's own name (.snd, .sph,
            # .wave, ...): the output keeps the container of its input.
            params = dict(params, format=soundfile.info(in_path).format)
        rendered = render(in_path, staged, **params)
        fd = os.open(staged, os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)
        if hasattr(rendered, "frames") and hasattr(rendered, "sample_rate"):
            frames, rate = rendered.frames, rendered.sample_rate
        else:
            info = soundfile.info(in_path)
            frames, rate = info.frames, info.samplerate
        return {"frames": int(frames), "samplerate": int(rate)}
    except Exception as e:  # every failure of one file is that file's result
        try:
            os.unlink(staged)
        except OSError:
            pass
        return {"error": _reason(e, staged, output)}


def _commit(job: Job, no_clobber: bool) -> Optional[str]:
    """Moves a rendered file to its output name; returns why not, or None.
    With `no_clobber` an output that appeared meanwhile is left alone
    ("kept"); a replaced file keeps its permission bits and, where this user
    may set it, its group."""
    try:
        refusal = _output_refusal(job.output)
        if refusal:
            return refusal
        if no_clobber:
            try:
                os.link(job.staged, job.output)
            except FileExistsError:
                return _KEPT
            except OSError as e:
                if e.errno not in (errno.EPERM, errno.EOPNOTSUPP, errno.EXDEV, errno.EMLINK):
                    raise
                if os.path.lexists(job.output):
                    return _KEPT
                os.replace(job.staged, job.output)
            else:
                os.unlink(job.staged)
            return None
        try:
            old = os.stat(job.output)
        except FileNotFoundError:
            old = None
        if old is not None:
            os.chmod(job.staged, stat.S_IMODE(old.st_mode))
            try:
                os.chown(job.staged, -1, old.st_gid)
            except PermissionError:
                pass
        os.replace(job.staged, job.output)
        return None
    except OSError as e:
        return f"cannot write {job.output}: {e.strerror}"


def _sync_folders(folders) -> None:
    for folder in folders:
        try:
            fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        except OSError:
            continue
        try:
            os.fsync(fd)
        except OSError:
            pass
        finally:
            os.close(fd)


def _ignore_interrupt_in_workers():
    from distributed import WorkerPlugin

    class IgnoreInterrupt(WorkerPlugin):
        """Ctrl-C at a terminal reaches every process of the group; the local
        workers leave it to this process, which stops the run and closes them."""

        name = "vdchorus-batch-ignore-interrupt"

        def setup(self, worker):
            if threading.current_thread() is threading.main_thread():
                signal.signal(signal.SIGINT, signal.SIG_IGN)

    return IgnoreInterrupt()


def _default_workers() -> int:
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return max(1, os.cpu_count() or 1)


def _positive_int(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected a whole number, not '{text}'") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"expected at least 1, not {value}")
    return value


def _parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(
        prog=f"python3 -m {PROG}",
        description="Render every audio file of IN_DIR through the chorus into OUT_DIR, "
        "under the same name, on a Dask cluster.",
        epilog="Files are rendered when their extension is one libsndfile reads (WAV, AIFF, FLAC, "
        "Ogg, CAF, ...); hidden files, and subfolders without -r, are left out.  Progress and "
        "errors go to stderr, the summary to stdout.  Exit status: 0 all rendered, 1 a file "
        "failed, 2 bad command line, 130 interrupted.",
    )
    p.add_argument("in_dir", metavar="IN_DIR", help="the folder of input files")
    p.add_argument("out_dir", metavar="OUT_DIR", help="where the outputs go (made if missing)")
    cluster = p.add_argument_group("cluster")
    cluster.add_argument(
        "--scheduler",
        metavar="ADDRESS",
        help="render on the cluster of this scheduler (e.g. tcp://host:8786); its workers must "
        "see both folders under the same paths.  Without it a local cluster is started.",
    )
    cluster.add_argument(
        "--workers",
        type=_positive_int,
        metavar="N",
        help="worker processes of the local cluster (default: the cores this process may use)",
    )
    cluster.add_argument(
        "--threads-per-worker",
        type=_positive_int,
        metavar="N",
        help="threads of each local worker (default: 1)",
    )
    cluster.add_argument(
        "--connect-timeout",
        type=float,
        default=30.0,
        metavar="SECONDS",
        help="how long to wait for the scheduler and its first worker (default: 30)",
    )
    params = p.add_argument_group("chorus (the plug-in's defaults when not given)")
    params.add_argument("--rate", type=float, help="Rate in Hz")
    params.add_argument("--depth", type=float, help="Depth in %%")
    params.add_argument("--type", type=int, help="Type, 1 or 2")
    params.add_argument(
        "--block", type=_positive_int, metavar="N", help="samples per processing block"
    )
    files = p.add_argument_group("files")
    files.add_argument(
        "-r", "--recursive", action="store_true", help="also the subfolders, mirrored into OUT_DIR"
    )
    files.add_argument(
        "--ext",
        metavar="EXT[,EXT...]",
        help="render only files with these extensions (default: every extension libsndfile reads)",
    )
    files.add_argument(
        "--format",
        metavar="EXT",
        help="write every output in the format of this extension (flac, wav, ...), named with it "
        "(default: each output in the format of its input)",
    )
    files.add_argument(
        "--subtype",
        metavar="NAME",
        help="sample encoding of the outputs, as soundfile names it: PCM_16, PCM_24, FLOAT, ... "
        "(default: the input's, where the format holds it)",
    )
    files.add_argument(
        "-n",
        "--no-clobber",
        action="store_true",
        help="leave existing outputs alone (a second run completes an interrupted one)",
    )
    out = p.add_argument_group("output")
    out.add_argument(
        "-q", "--quiet", action="store_true", help="report only failures and the summary"
    )
    out.add_argument("--json", action="store_true", help="print the summary as one JSON object")
    return p


def _render_params(args) -> dict:
    params = {}
    if args.rate is not None:
        params["rate"] = args.rate
    if args.depth is not None:
        params["depth"] = args.depth
    if args.type is not None:
        params["type"] = args.type
    if args.block is not None:
        params["block_size"] = args.block
    return params


def _check_params(params: dict) -> None:
    """Refuses values the plug-in refuses before any cluster is started, with
    the processor's own wording."""
    import vdchorus

    try:
        vdchorus.Chorus(48000, **params)
    except (ValueError, TypeError) as e:
        raise UsageError(str(e)) from None


class _Tally:
    """What has happened to the files so far, and the progress lines."""

    def __init__(self, total: int, err: TextIO, quiet: bool):
        self.total = total
        self.err = err
        self.quiet = quiet
        self.width = len(str(total))
        self.reported = 0
        self.rendered = 0
        self.audio_seconds = 0.0
        self.failures = []  # (name, reason)
        self.kept = []  # names
        self.committed = set()  # folders that received a file
        self.render_seconds = 0.0  # from the first file sent to the last result

    def _line(self, name: str, text: str, failed: bool = False) -> None:
        self.reported += 1
        if self.quiet and not failed:
            return
        count = f"[{self.reported:>{self.width}}/{self.total}]"
        print(f"{count} {name}: {text}", file=self.err, flush=True)

    def failed(self, name: str, reason: str) -> None:
        self.failures.append((name, reason))
        self._line(name, f"FAILED: {reason}", failed=True)

    def kept_output(self, name: str, why: str) -> None:
        self.kept.append(name)
        self._line(name, f"kept ({why})")

    def written(self, job: Job, seconds: float) -> None:
        self.rendered += 1
        self.audio_seconds += seconds
        self.committed.add(os.path.dirname(job.output))
        self._line(job.name, f"{seconds:.2f} s of audio")


def _start_cluster(args):
    from distributed import Client, LocalCluster

    if args.scheduler:
        client = Client(args.scheduler, timeout=args.connect_timeout, set_as_default=False)
        try:
            client.wait_for_workers(1, timeout=args.connect_timeout)
        except BaseException:
            client.close()
            raise
        return None, client
    workers = args.workers or _default_workers()
    cluster = LocalCluster(
        n_workers=workers,
        threads_per_worker=args.threads_per_worker or 1,
        processes=True,
        host="127.0.0.1",
        scheduler_port=0,
        silence_logs=logging.CRITICAL,
        scheduler_kwargs={
            # A task whose worker dies is tried once more on another worker
            # before the scheduler gives it up, rather than taking down four
            # (_render_all then tries it alone).
            "allowed_failures": 1,
            # No dashboard; the scheduler's small HTTP service on any free
            # port rather than on the usual one, which another cluster may hold.
            "dashboard": False,
            "dashboard_address": "127.0.0.1:0",
        },
    )
    try:
        client = Client(cluster, set_as_default=False)
        client.register_worker_plugin(_ignore_interrupt_in_workers())
    except BaseException:
        cluster.close()
        raise
    return cluster, client


def _render_all(client, jobs, params, render, no_clobber: bool, tally: _Tally) -> None:
    from distributed import as_completed
    from distributed.scheduler import KilledWorker

    import vdchorus

    version = getattr(vdchorus, "__version__", None)
    run = uuid.uuid4().hex  # keys of this run, apart from other clients' on the cluster
    started = time.monotonic()

    def submit(batch, suffix=""):
        return client.map(
            render_one,
            [j.input for j in batch],
            [j.staged for j in batch],
            [j.output for j in batch],
            params=params,
            render=render,
            version=version,
            key=[f"vdchorus-render-{run}-{j.index}{suffix}" for j in batch],
            pure=False,
        )

    def settle(job, result, reason):
        if result is not None and "error" in result:
            reason = result["error"]
        if reason is None:
            reason = _commit(job, no_clobber)
        if reason is None:
            rate = result["samplerate"]
            tally.written(job, result["frames"] / rate if rate else 0.0)
        elif reason is _KEPT:
            tally.kept_output(job.name, "the output appeared meanwhile")
        else:
            tally.failed(job.name, reason)
        tally.render_seconds = time.monotonic() - started

    def outcome(fut):
        """The task's result, or None and why it has none; the number of
        tries when a worker died each time."""
        try:
            return fut.result(), None, None
        except KilledWorker as e:
            return None, None, getattr(e, "allowed_failures", 0) + 1
        except CancelledError:  # its message is only the task's key
            return None, "not rendered: the connection to the cluster was lost", None
        except Exception as e:  # the cluster could not run the task
            return None, f"not rendered: {type(e).__name__}: {e}", None
        finally:
            fut.release()

    # The largest files first, so that no long file starts last; one map
    # call sends them all at once (a call per file costs about a millisecond).
    jobs = sorted(jobs, key=lambda j: (-j.size, j.index))
    futures = submit(jobs)
    by_key = {fut.key: job for fut, job in zip(futures, jobs)}
    # A worker that dies takes down every task it holds, not only the one
    # that killed it: the scheduler counts the death against each.  Those
    # files are rendered again afterwards, one at a time, alone on the
    # cluster, so that only a file that kills a worker by itself is reported.
    killed = []
    try:
        for fut in as_completed(futures, loop=client.loop):
            job = by_key[fut.key]
            result, reason, tries = outcome(fut)
            if tries is not None:
                killed.append((job, tries))
                continue
            settle(job, result, reason)
        for job, tries in sorted(killed, key=lambda k: k[0].index):
            (fut,) = futures = submit([job], "-alone")
            result, reason, alone = outcome(fut)
            if alone is not None:
                reason = (
                    f"a worker died while rendering it (tried {tries + alone} times, "
                    f"{alone} of them alone)"
                )
            settle(job, result, reason)
    except KeyboardInterrupt:
        client.cancel(futures)
        raise


def run(
    args,
    *,
    render: Optional[Callable] = None,
    out: Optional[TextIO] = None,
    err: Optional[TextIO] = None,
) -> int:
    """Carries out a parsed command line; raises UsageError (nothing done).
    The summary goes to `out`, progress and errors to `err` (by default the
    standard output and error of the moment)."""
    out = out or sys.stdout
    err = err or sys.stderr
    started = time.monotonic()
    if args.scheduler and (args.workers or args.threads_per_worker):
        raise UsageError(
            "--workers and --threads-per-worker shape the local cluster; "
            "the cluster of --scheduler has its own"
        )
    params = _render_params(args)
    _check_params(params)
    extensions = None
    if args.ext:
        names = (e.strip().lstrip(".").lower() for e in args.ext.split(","))
        extensions = frozenset(e for e in names if e)
        if not extensions:
            raise UsageError("--ext needs at least one extension")
    fmt = None
    if args.format:
        fmt = args.format.lstrip(".")
        major = format_of_extension(fmt)
        if major is None or fmt.lower() not in audio_extensions():
            raise UsageError(
                f"--format {args.format}: not the extension of a format libsndfile writes here"
            )
        params["format"] = major
    if args.subtype:
        import soundfile

        params["subtype"] = args.subtype.upper()
        major = params.get("format")
        if params["subtype"] not in soundfile.available_subtypes(major):
            of = f"of {major}" if major else "soundfile knows"
            raise UsageError(f"--subtype {args.subtype}: not a sample encoding {of}")
    plan = plan_batch(
        args.in_dir,
        args.out_dir,
        recursive=args.recursive,
        fmt=fmt,
        extensions=extensions,
        no_clobber=args.no_clobber,
    )

    tally = _Tally(len(plan.jobs) + len(plan.refused) + len(plan.kept), err, args.quiet)
    for name, _, reason in plan.refused:
        tally.failed(name, reason)
    for name in plan.kept:
        tally.kept_output(name, "the output exists")
    startup = 0.0
    interrupted = False
    try:
        if plan.jobs:
            logging.getLogger("distributed").setLevel(logging.CRITICAL)
            t0 = time.monotonic()
            try:
                cluster, client = _start_cluster(args)
            except Exception as e:
                where = "a local cluster"
                if args.scheduler:
                    where = f"the scheduler at {args.scheduler}"
                print(f"{PROG}: cannot use {where}: {e}", file=err, flush=True)
                for job in plan.jobs:
                    tally.failed(job.name, "not rendered: no cluster")
                cluster = client = None
            startup = time.monotonic() - t0
            if client is not None:
                try:
                    _render_all(client, plan.jobs, params, render, args.no_clobber, tally)
                    if cluster is not None:
                        # Workers that died are being started again; closing
                        # the cluster while they start makes them fail noisily.
                        try:
                            client.wait_for_workers(len(cluster.worker_spec), timeout=10)
                        except Exception:
                            pass
                finally:
                    client.close()
                    if cluster is not None:
                        cluster.close()
    except KeyboardInterrupt:
        interrupted = True
    finally:
        remove_staging(plan)
    _sync_folders(tally.committed)
    if interrupted:
        print(
            f"{PROG}: interrupted; {tally.rendered} of {tally.total} files were written, "
            "each complete, no others",
            file=err,
            flush=True,
        )
        return EXIT_INTERRUPTED

    wall = time.monotonic() - started
    audio = tally.audio_seconds
    summary = {
        "files": tally.total,
        "rendered": tally.rendered,
        "failed": len(tally.failures),
        "kept": len(tally.kept),
        "ignored": plan.ignored,
        "subfolders_left_out": plan.subfolders,
        "audio_seconds": audio,
        "audio_hours": audio / 3600.0,
        "wall_seconds": wall,
        "startup_seconds": startup,
        "render_seconds": tally.render_seconds,
        "realtime_factor": audio / wall if wall > 0 else 0.0,
        "render_realtime_factor": audio / tally.render_seconds if tally.render_seconds > 0 else 0.0,
        "failures": [{"file": n, "reason": r} for n, r in tally.failures],
    }
    if tally.failures and not args.quiet:
        for name, reason in tally.failures:
            print(f"{PROG}: failed: {name}: {reason}", file=err)
        err.flush()
    if plan.subfolders:
        print(
            f"{PROG}: {plan.subfolders} subfolder{'s' if plan.subfolders > 1 else ''} of "
            f"{args.in_dir} left out (--recursive renders them)",
            file=err,
            flush=True,
        )
    if tally.total == 0:
        print(f"{PROG}: no audio files in {args.in_dir}", file=err, flush=True)
    if args.json:
        print(json.dumps(summary), file=out, flush=True)
    else:
        line = f"{tally.rendered} of {tally.total} files rendered into {args.out_dir}"
        if tally.failures:
            line += f", {len(tally.failures)} failed"
        if tally.kept:
            line += f", {len(tally.kept)} kept (output exists)"
        if plan.ignored:
            line += f"; {plan.ignored} other files left alone"
        print(line, file=out)
        print(
            f"audio {audio / 3600.0:.4f} h ({audio:.2f} s) in {wall:.2f} s wall time "
            f"({startup:.2f} s starting the cluster, {tally.render_seconds:.2f} s rendering); "
            f"real-time factor {summary['realtime_factor']:.1f} "
            f"({summary['render_realtime_factor']:.1f} while rendering)",
            file=out,
            flush=True,
        )
    return EXIT_FAILURE if tally.failures else EXIT_OK


def main(argv=None, *, render: Optional[Callable] = None) -> int:
    """The command; `render(in_path, out_path, **params)` replaces
    vdchorus.render_file as the function that renders one file."""
    args = _parser().parse_args(argv)
    in_main = threading.current_thread() is threading.main_thread()
    previous = {}
    if in_main:
        def stop(signum, frame):
            raise KeyboardInterrupt

        for s in (signal.SIGTERM, signal.SIGHUP):
            previous[s] = signal.signal(s, stop)
    try:
        return run(args, render=render)
    except UsageError as e:
        print(f"{PROG}: {e}", file=sys.stderr)
        return EXIT_USAGE
    except KeyboardInterrupt:
        print(f"{PROG}: interrupted", file=sys.stderr)
        return EXIT_INTERRUPTED
    finally:
        for s, h in previous.items():
            signal.signal(s, h)


if __name__ == "__main__":
    # Run the module under its own name, so that the functions the workers
    # call are found there rather than in __main__.
    from vdchorus import batch as _batch

    sys.exit(_batch.main())
