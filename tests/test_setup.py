"""The set-up scripts pick the interpreter they install into: an active virtual environment,
else the project's own, never the system's."""
import os
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent


def chosen(tmp_path, virtual_env):
    env = {k: v for k, v in os.environ.items() if k != "VIRTUAL_ENV"}
    if virtual_env is not None:
        env["VIRTUAL_ENV"] = virtual_env
    done = subprocess.run(["bash", str(ROOT / "scripts" / "python.sh")], env=env, cwd=tmp_path,
                          capture_output=True, text=True, check=True)
    return done.stdout


@pytest.mark.parametrize("case, expected", [
    ("active", "{venv}/bin/python\n"),
    # An environment named but since removed is not used.
    ("gone", "{root}/.venv/bin/python\n"),
    ("empty", "{root}/.venv/bin/python\n"),
    ("none", "{root}/.venv/bin/python\n"),
])
def test_interpreter_is_the_active_environment_else_the_project_one(tmp_path, case, expected):
    venv = tmp_path / "env"
    (venv / "bin").mkdir(parents=True)
    (venv / "bin" / "python").symlink_to(sys.executable)
    given = {"active": str(venv), "gone": str(tmp_path / "removed"), "empty": "", "none": None}
    assert chosen(tmp_path, given[case]) == expected.format(venv=venv, root=ROOT)


def test_install_deps_refuses_an_unknown_set():
    done = subprocess.run(["bash", str(ROOT / "scripts" / "install-deps.sh"), "everything"],
                          capture_output=True, text=True)
    assert (done.returncode, done.stderr) == (
        2, f"usage: {ROOT}/scripts/install-deps.sh [demo|test|wheel]\n")
