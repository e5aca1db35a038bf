"""Builds the Python package vdchorus (see pyproject.toml) from the sources
the CMake build uses for it: the binding, the engine, the preset container
and the parameter descriptions, with the engine's floating-point flags."""

import os
import re

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

ROOT = os.path.dirname(os.path.abspath(__file__))
GENERATED = os.path.join("build-pip", "generated")


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"project\(vdchorus\s+VERSION\s+([0-9.]+)", f.read())
    if not match:
        raise RuntimeError("no project version in CMakeLists.txt")
    return match.group(1)


def write_version_header(version):
    """vdchorus_version.h, as CMake writes it from cmake/version.h.in."""
    with open(os.path.join(ROOT, "cmake", "version.h.in"), encoding="utf-8") as f:
        text = f.read().replace("@PROJECT_VERSION@", version)
    os.makedirs(GENERATED, exist_ok=True)
    path = os.path.join(GENERATED, "vdchorus_version.h")
    old = None
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            old = f.read()
    if old != text:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


VERSION = project_version()
write_version_header(VERSION)

extension = Pybind11Extension(
    "vdchorus._vdchorus",
    sources=[
        "python/module.cpp",
        "engine/engine.cpp",
        "engine/engine_slow.cpp",
        "host/vstpreset.cpp",
        "host/describe.cpp",
        "host/text.cpp",
        "vst3/parameters.cpp",
    ],
    include_dirs=[".", GENERATED],
    cxx_std=20,
    # Every float operation of the signal path is one IEEE operation in
    # source order: no fused multiply-add, no fast-math.
    extra_compile_args=["-ffp-contract=off", "-fno-fast-math"],
)

setup(
    version=VERSION,
    packages=["vdchorus"],
    package_dir={"": "python"},
    ext_modules=[extension],
    cmdclass={"build_ext": build_ext},
    options={"build": {"build_base": "build-pip"}},
    zip_safe=False,
)
