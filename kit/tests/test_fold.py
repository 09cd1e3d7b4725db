"""torvel-kit fold end to end on short runs: from a structure and from a sequence alone (the
predicted secondary structure) to all-atom models in the input's numbering, metrics, plots and
the report; a second call that resumes a stopped run or finds everything done; other inputs into
the same folder refused; a campaign of two seeds merged and reported."""

import hashlib
import os
import re
import shutil
import signal
import subprocess
import time

import gemmi
import pytest

from conftest import KIT, LAUNCHER, TORVEL, kit, needs_torvel
from torvel_kit import metrics, sspred

pytestmark = needs_torvel

FIX = os.path.join(KIT, "tests", "fixtures")
NUMBERED = os.path.join(FIX, "numbered.pdb")
# numbered.pdb's residues in run order; 168 and 169 are missing from the file and filled by the run
LABELS = ([f"A {n}" for n in range(151, 170)] + ["A 170", "A 170A"] + [f"A {n}" for n in range(171, 186)])
VILLIN = "LSDEDFKAVFGMTRSAFANLPLWKQQNLKKEKGLF"
SHORT = ["--cycles", 6, "--models", 2, "--torvel", TORVEL]


def fold(*args):
    return kit("fold", *map(str, args))


def fasta(where):
    p = os.path.join(str(where), "villin.fa")
    with open(p, "w") as f:
        f.write(f">villin headpiece\n{VILLIN}\n")
    return p


@pytest.fixture(scope="module")
def pdb_fold(tmp_path_factory):
    out = os.path.join(str(tmp_path_factory.mktemp("fold")), "out")
    r = fold(NUMBERED, out, *SHORT)
    assert r.returncode == 0, r.stderr
    return out, r


@pytest.fixture(scope="module")
def fasta_fold(tmp_path_factory):
    where = tmp_path_factory.mktemp("fold_fasta")
    out = os.path.join(str(where), "out")
    r = fold(fasta(where), out, *SHORT)
    assert r.returncode == 0, r.stderr
    return out, r


def labels_and_atoms(path):
    st = gemmi.read_structure(path)
    labels = [f"{ch.name} {r.seqid.num}{r.seqid.icode.strip()}" for ch in st[0] for r in ch]
    atoms = {a.name for ch in st[0] for r in ch for a in r}
    return labels, atoms


def digests(folder):
    out = {}
    for root, _, files in os.walk(folder):
        for n in files:
            p = os.path.join(root, n)
            with open(p, "rb") as f:
                out[os.path.relpath(p, folder)] = (hashlib.sha256(f.read()).hexdigest(), os.stat(p).st_mtime_ns)
    return out


@pytest.mark.parametrize("which", ["pdb_fold", "fasta_fold"])
def test_every_artifact_written_and_the_report_named_last(which, request):
    out, r = request.getfixturevalue(which)
    for name in ("run/in.dd", "run/out.d", "run/trajs1", "run/residues.tsv", "models/ca/summary.tsv",
                 "metrics.tsv", "plots/energy.png", "report.html", "fold.json"):
        assert os.path.isfile(os.path.join(out, name)), name
    assert r.stdout.strip().splitlines()[-1] == f"report: {os.path.join(out, 'report.html')}"
    assert not os.path.exists(os.path.join(out, "run", "torvel.ckpt"))
    for k in (1, 2):
        full, atoms = labels_and_atoms(os.path.join(out, "models", f"model{k}.pdb"))
        trace, ca_atoms = labels_and_atoms(os.path.join(out, "models", "ca", f"model{k}.pdb"))
        assert {"N", "CA", "C", "O", "CB"} <= atoms and ca_atoms == {"CA"}
        # the all-atom model keeps the trace's chain and numbering: the input's, for a structure
        assert full == trace
        assert full == (LABELS if which == "pdb_fold" else [f"A {n}" for n in range(1, 36)])
    # the page draws the all-atom models
    with open(os.path.join(out, "report.html")) as f:
        assert '"trace":false' in f.read()


def test_sequence_alone_folds_with_the_predicted_secondary_structure(fasta_fold):
    out, r = fasta_fold
    run = os.path.join(out, "run")
    ss, _ = sspred.predict(VILLIN)
    with open(os.path.join(run, "predicted.ss2")) as f:
        assert f.read() == sspred.ss2_text(VILLIN, sspred.probabilities(VILLIN))
    from torvel_kit.reader import read_seq_stru
    codes = "".join({2: "H", 4: "E"}.get(int(c), "C") for c in read_seq_stru(os.path.join(run, "seq.stru"), 35).sec)
    assert codes == ss
    with open(os.path.join(run, "in.dd")) as f:
        assert "predicted.ss2" in f.read()
    assert f"secondary structure (predicted from the sequence" in r.stdout


def test_report_table_holds_the_metrics_of_the_medoid_frames(pdb_fold):
    out, _ = pdb_fold
    with open(os.path.join(out, "report.html")) as f:
        page = f.read()
    table = metrics.read_table(os.path.join(out, "metrics.tsv"))
    rows = re.findall(r'<tr data-rank="\d+">(.*?)</tr>', page)
    assert len(rows) == 2
    for tr in rows:
        cell = dict(re.findall(r'data-column="(\w+)" data-value="([^"]*)"', tr))
        k = [i for i in range(len(table["slot"]))
             if table["slot"][i] == int(cell["medoid_slot"]) and table["cycle"][i] == int(cell["medoid_cycle"])]
        assert len(k) == 1
        for column in ("rmsd", "tm", "gdt_ts", "energy"):
            page_value = float(cell["medoid_energy" if column == "energy" else column])
            assert abs(page_value - table[column][k[0]]) < 6e-5, column


def test_second_call_after_completion_runs_nothing_and_changes_no_file(pdb_fold):
    out, _ = pdb_fold
    before = digests(out)
    r = fold(NUMBERED, out, *SHORT)
    assert r.returncode == 0, r.stderr
    assert "torvel: running" not in r.stdout and "torvel: done earlier" in r.stdout
    assert digests(out) == before


@pytest.mark.parametrize("args, expected", [
    (lambda out, fa: [NUMBERED, out, "--cycles", 8, "--models", 2], "--cycles: 6 before, 8 now"),
    (lambda out, fa: [NUMBERED, out, "--cycles", 6, "--models", 2, "--seed", 11], "--seed: not given before, 11 now"),
    (lambda out, fa: [fa, out, "--cycles", 6, "--models", 2], f"INPUT "),
])
def test_other_inputs_into_the_same_folder_refused(pdb_fold, tmp_path, args, expected):
    out, _ = pdb_fold
    before = digests(out)
    r = fold(*args(out, fasta(tmp_path)))
    assert r.returncode == 2
    assert len(r.stderr.strip().splitlines()) == 1 and expected in r.stderr and "--force" in r.stderr
    assert digests(out) == before


def test_stopped_fold_resumes_to_the_uninterrupted_run(tmp_path):
    args = ["--cycles", 30, "--models", 1, "--seed", 7, "--torvel", TORVEL]
    out = tmp_path / "out"
    p = subprocess.Popen([LAUNCHER, "fold", NUMBERED, str(out), *map(str, args)], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    trajectory = out / "run" / "trajs1"
    deadline = time.monotonic() + 60
    while not (trajectory.exists() and trajectory.stat().st_size > 0) and time.monotonic() < deadline:
        time.sleep(0.05)
    p.send_signal(signal.SIGTERM)
    _, err = p.communicate(timeout=60)
    assert p.returncode == 5, err
    assert (out / "run" / "torvel.ckpt").exists() and not (out / "report.html").exists()
    # while a torvel (here: this process) holds the run directory, a second fold leaves it alone
    from torvel_kit.batch import tasks
    held = tasks.lock_task(out / "run")
    try:
        busy = fold(NUMBERED, out, *args)
    finally:
        held.close()
    assert busy.returncode == 2 and "torvel is still running there" in busy.stderr
    assert len(busy.stderr.strip().splitlines()) == 1 and "torvel: " not in busy.stdout
    r = fold(NUMBERED, out, *args)
    assert r.returncode == 0, r.stderr
    assert "resuming from its checkpoint" in r.stdout
    # the same run made in one piece by prepare and torvel
    whole = tmp_path / "whole"
    assert kit("prepare", "--pdb", NUMBERED, "--cycles", 30, "--seed", 7, whole).returncode == 0
    subprocess.run([TORVEL], cwd=whole, check=True, capture_output=True)
    names = sorted(n for n in os.listdir(whole) if n.startswith(("trajs", "fort.3")))
    assert names and names == sorted(n for n in os.listdir(out / "run") if n.startswith(("trajs", "fort.3")))
    for n in names:
        assert (out / "run" / n).read_bytes() == (whole / n).read_bytes(), n


def test_campaign_of_two_seeds_merged_and_reported(tmp_path):
    out = tmp_path / "out"
    r = fold(fasta(tmp_path), out, "--campaign", "--seeds", 2, "-j", 2, *SHORT)
    assert r.returncode == 0, r.stderr
    tasks = sorted(os.listdir(out / "campaign" / "tasks"))
    assert len(tasks) == 2
    decoys = (out / "campaign" / "decoys" / "list").read_text().splitlines()
    assert {d.split("/")[0] for d in decoys[1:]} == set(tasks)
    table = metrics.read_table(out / "metrics.tsv")
    assert sorted(set(table["task"])) == tasks
    page = (out / "report.html").read_text()
    assert "torvel campaign" in page
    assert len(re.findall(r'<tr class="task">', page)) == 2
    for k in (1, 2):
        assert (out / "models" / f"model{k}.pdb").exists()
    # a second call finds the tasks finished and everything up to date
    before = digests(out)
    again = fold(fasta(tmp_path), out, "--campaign", "--seeds", 2, "-j", 2, *SHORT)
    assert again.returncode == 0 and "0 of 2 tasks to run" in again.stdout
    assert digests(out) == before


def test_without_the_all_atom_packages_the_report_shows_the_traces(tmp_path):
    # an `openmm` that cannot be imported stands in for a machine without the packages
    blocked = tmp_path / "blocked"
    (blocked / "openmm").mkdir(parents=True)
    (blocked / "openmm" / "__init__.py").write_text("raise ImportError('openmm is not installed here')\n")
    out = tmp_path / "out"
    env = dict(os.environ, PYTHONPATH=str(blocked))
    r = subprocess.run([LAUNCHER, "fold", NUMBERED, out, *map(str, SHORT)], capture_output=True, text=True, env=env)
    assert r.returncode == 0, r.stderr
    assert "no all-atom models" in r.stderr and "the report shows the C-alpha traces" in r.stderr
    assert (out / "report.html").exists() and os.listdir(out / "models" / "ca")
