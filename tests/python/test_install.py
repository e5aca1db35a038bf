"""import vdchorus works from the build tree, after cmake --install (per
user, under a prefix, in Debian's own layout) and after pip install."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest


import vdchorus

VERSION = f"{sys.version_info.major}.{sys.version_info.minor}"
PROBE = ("import numpy, vdchorus; x = numpy.sin(numpy.arange(4000) * 0.05).astype(numpy.float32); "
         "y = vdchorus.Chorus(44100, rate=3, type=2).process(x); "
         "print(vdchorus.__file__); print(y.tobytes().hex())")


def expected_probe_output():
    x = np.sin(np.arange(4000) * 0.05).astype(np.float32)
    return vdchorus.Chorus(44100, rate=3, type=2).process(x).tobytes().hex()


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "PYTHONNOUSERSITE", "PYTHONHOME", "DESTDIR")}
    env.update(extra)
    return env


def probe(tmp_path, **env):
    """Where the probe's interpreter found vdchorus, checking its output."""
    done = subprocess.run([sys.executable, "-c", PROBE], capture_output=True, text=True,
                          cwd=tmp_path, env=clean_env(**env))
    assert done.returncode == 0, done.stderr
    where, samples = done.stdout.split()
    assert samples == expected_probe_output()
    return pathlib.Path(where)


def install(build_dir, *args, **env):
    done = subprocess.run(["cmake", "--install", str(build_dir), *args], capture_output=True,
                          text=True, env=clean_env(**env))
    assert done.returncode == 0, done.stdout + done.stderr


def cache_value(build_dir, name):
    text = (build_dir / "CMakeCache.txt").read_text()
    match = re.search(rf"^{name}:[A-Z]+=(.*)$", text, re.M)
    return match.group(1) if match else ""


def package_files(folder):
    return sorted(p.name for p in (folder / "vdchorus").iterdir())


def test_import_from_the_build_tree(build_dir, tmp_path):
    where = probe(tmp_path, PYTHONPATH=str(build_dir / "python"))
    assert where == build_dir / "python" / "vdchorus" / "__init__.py"


def test_install_per_user_into_an_empty_home(build_dir, tmp_path):
    if (cache_value(build_dir, "VDCHORUS_PYTHON_INSTALL_DIR") or
            cache_value(build_dir, "CMAKE_INSTALL_PREFIX") != cache_value(build_dir, "VDCHORUS_DEFAULT_INSTALL_PREFIX")):
        pytest.skip("this build installs into a chosen folder, not per user")
    home = tmp_path / "home"
    home.mkdir()
    install(build_dir, HOME=str(home))
    site = home / ".local" / "lib" / f"python{VERSION}" / "site-packages"
    assert "__pycache__" not in package_files(site)
    assert probe(tmp_path, HOME=str(home)) == site / "vdchorus" / "__init__.py"


def test_install_under_a_prefix(build_dir, tmp_path):
    prefix = tmp_path / "prefix"
    install(build_dir, "--prefix", str(prefix), HOME=str(tmp_path))
    site = prefix / "lib" / f"python{VERSION}" / "dist-packages"
    assert probe(tmp_path, PYTHONPATH=str(site)) == site / "vdchorus" / "__init__.py"


def test_install_with_prefix_usr_uses_debians_layout(build_dir, tmp_path):
    install(build_dir, "--prefix", "/usr", HOME=str(tmp_path), DESTDIR=str(tmp_path / "dest"))
    site = tmp_path / "dest" / "usr" / "lib" / "python3" / "dist-packages"
    assert "_vdchorus" in " ".join(package_files(site))
    assert probe(tmp_path, PYTHONPATH=str(site)) == site / "vdchorus" / "__init__.py"


@pytest.mark.pip
def test_pip_install_without_build_isolation(source_dir, tmp_path):
    """pip builds the same sources with setuptools, in a venv that sees
    Debian's packages; its module gives the same bits."""
    src = tmp_path / "src"
    shutil.copytree(source_dir, src, ignore=shutil.ignore_patterns(
        "build*", ".git", "__pycache__", "*.egg-info", "out"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    done = subprocess.run([str(venv / "bin" / "python"), "-m", "pip", "install", "--no-build-isolation",
                           "--no-index", "--no-deps", "--quiet", str(src)],
                          capture_output=True, text=True, env=clean_env(HOME=str(tmp_path)))
    assert done.returncode == 0, done.stdout + done.stderr
    done = subprocess.run([str(venv / "bin" / "python"), "-c", PROBE], capture_output=True, text=True,
                          cwd=tmp_path, env=clean_env(HOME=str(tmp_path)))
    assert done.returncode == 0, done.stderr
    where, samples = done.stdout.split()
    assert where.startswith(str(venv)) and samples == expected_probe_output()
    done = subprocess.run([str(venv / "bin" / "python"), "-c", "import vdchorus; print(vdchorus.__version__)"],
                          capture_output=True, text=True, cwd=tmp_path)
    assert done.stdout.strip() == vdchorus.__version__
