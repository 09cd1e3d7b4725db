"""scripts/link-programs.sh: torvel-kit, torvel and skelvin on the PATH as links to this tree's
launcher and Release build; a file that is not a link is left alone; an unwritable directory is
said with the programs' paths."""

import os
import subprocess

from conftest import REPO

SCRIPT = os.path.join(REPO, "scripts", "link-programs.sh")
TARGETS = {"torvel-kit": os.path.join(REPO, "kit", "torvel-kit"),
           "torvel": os.path.join(REPO, "build", "release", "torvel", "torvel"),
           "skelvin": os.path.join(REPO, "build", "release", "skelvin", "skelvin")}


def link(bin_dir):
    r = subprocess.run(["bash", SCRIPT], env=dict(os.environ, TORVEL_BIN_DIR=str(bin_dir)),
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    return r.stdout


def test_links_to_the_built_programs_and_a_foreign_file_is_left_alone(tmp_path):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "skelvin").write_text("someone else's\n")
    os.symlink("/nonexistent/torvel", bin_dir / "torvel")        # an old link is replaced
    out = link(bin_dir)
    for name in ("torvel-kit", "torvel"):
        built = os.access(TARGETS[name], os.X_OK)
        assert (os.path.realpath(bin_dir / name) == TARGETS[name]) == built, name
        assert (f"{name}: not built yet ({TARGETS[name]})" in out) == (not built)
    assert (bin_dir / "skelvin").read_text() == "someone else's\n"
    if os.access(TARGETS["skelvin"], os.X_OK):
        assert f"skelvin: {bin_dir}/skelvin is not a link (left alone); this build's is {TARGETS['skelvin']}" in out
    assert link(bin_dir) == out          # a second run changes nothing and says the same


def test_a_directory_that_cannot_take_links_is_said_with_the_programs_paths(tmp_path):
    bin_dir = tmp_path / "missing"          # not writable for anyone, root included
    out = link(bin_dir)
    assert f"torvel-kit: {bin_dir} is not writable; run {TARGETS['torvel-kit']} by its path" in out
    assert not bin_dir.exists()
