"""Where the build tree's pieces are, for every test of the Python package.

    /usr/bin/python3 -m pytest tests/python --build-dir BUILD

(or VDCHORUS_BUILD_DIR=BUILD).  The package is imported from BUILD/python,
ahead of any installed copy."""

import os
import pathlib
import sys

import pytest


def pytest_addoption(parser):
    parser.addoption("--build-dir", default=os.environ.get("VDCHORUS_BUILD_DIR"),
                     help="the CMake build folder with the Python package, the bundle and the tools")


def pytest_configure(config):
    config.addinivalue_line("markers", "pip: builds the package with pip (some 20 s)")
    build = config.getoption("--build-dir")
    if not build:
        raise pytest.UsageError("name the build folder with --build-dir or VDCHORUS_BUILD_DIR")
    build = pathlib.Path(build).resolve()
    package = build / "python"
    if not (package / "vdchorus" / "__init__.py").exists():
        raise pytest.UsageError(f"{build} has no Python package (configure with -DVDCHORUS_PYTHON=ON and build)")
    config.vdchorus_build = build
    sys.path.insert(0, str(package))


@pytest.fixture(scope="session")
def build_dir(pytestconfig):
    return pytestconfig.vdchorus_build


@pytest.fixture(scope="session")
def source_dir():
    return pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def bundle(build_dir):
    return build_dir / "vdchorus.vst3"


@pytest.fixture(scope="session")
def render_tool(build_dir):
    return build_dir / "tools" / "vdchorus-render"


@pytest.fixture(scope="session")
def factory_presets(build_dir):
    """The factory presets' .vstpreset files the build wrote."""
    return sorted((build_dir / "vst3-presets").rglob("*.vstpreset"))


@pytest.fixture(scope="session")
def reference(build_dir, bundle):
    """Renders through the built VST 3 bundle (see reference.py)."""
    import reference as ref
    return ref.Vst3Reference(build_dir / "tests" / "python" / "vdchorus_vst3_reference", bundle)
