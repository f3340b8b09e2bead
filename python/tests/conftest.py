"""Paths of the built programs (set by CTest) and helpers that run them."""
import os
import shutil
import subprocess

import pytest

import korvel


def _program(name):
    path = os.environ.get(name)
    if not path or not os.path.exists(path):
        pytest.skip(f"{name} is not set to a built program (run the tests through CTest)")
    return path


@pytest.fixture(scope="session")
def programs():
    return {k: _program(k) for k in ("KORVEL", "KORVEL_PREP", "KORVEL_RUN", "KORVEL_EXPORT")}


@pytest.fixture(scope="session")
def params():
    return korvel.params_dir()


def run(args, cwd=None):
    """Runs a program; fails the test with its output when it fails."""
    p = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    assert p.returncode == 0, f"{args} ended {p.returncode}\n{p.stdout}\n{p.stderr}"
    return p


def korvel_binary(korvel_path, params_dir, deck_text, workdir):
    """Runs the korvel program on a deck in `workdir` with the databases
    copied beside it; returns its listing."""
    os.makedirs(workdir, exist_ok=True)
    for f in os.listdir(params_dir):
        if f.endswith((".klv", ".zp4")):
            shutil.copy(os.path.join(params_dir, f), workdir)
    with open(os.path.join(workdir, "input_temp.kl"), "w") as f:
        f.write(deck_text)
    run([korvel_path], cwd=workdir)
    with open(os.path.join(workdir, "output.kl")) as f:
        return f.read()
