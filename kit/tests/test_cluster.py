"""Clustering: a generated decoy set with three planted clusters gives those clusters back, largest
first, with their medoids as the models."""

import numpy as np

from conftest import kit, random_chain, write_run
from torvel_kit import cluster, geometry, reader


def planted(tmp_path):
    rng = np.random.default_rng(11)
    L = 40
    names = ["ALA"] * L
    centres = [random_chain(rng, L) for _ in range(3)]
    sizes = [30, 20, 10]
    frames, truth, energies = [], [], []
    for c, (centre, n) in enumerate(zip(centres, sizes)):
        for k in range(n):
            noise = 0.25 if k else 0.0           # the first member of each cluster is its centre
            q = np.linalg.qr(rng.normal(size=(3, 3)))[0]
            frames.append((centre + rng.normal(scale=noise, size=centre.shape)) @ q + rng.normal(size=3) * 20)
            truth.append(c)
            energies.append(-100.0 * (3 - c) + k)
    order = rng.permutation(len(frames))
    frames = np.array(frames)[order]
    truth = np.array(truth)[order]
    energies = np.array(energies)[order]
    d = write_run(str(tmp_path / "run"), names, {1: (energies, frames)})
    return d, truth, energies, centres


def test_three_planted_clusters_and_their_medoids(tmp_path):
    d, truth, energies, centres = planted(tmp_path)
    out = tmp_path / "models"
    r = kit("cluster", d, out, "--cutoff", "3", "--models", "4", "--skip-cycles", "0")
    assert r.returncode == 0, r.stderr
    lines = (out / "summary.tsv").read_text().splitlines()
    rows = [dict(zip(lines[0].split("\t"), ln.split("\t"))) for ln in lines[1:]]
    assert [int(row["size"]) for row in rows] == [30, 20, 10]     # three clusters, nothing more
    run = reader.Run(d)
    X = run.trajectory(1).xyz
    for c, row in enumerate(rows):
        members = truth == c
        assert float(row["mean_energy"]) == round(energies[members].mean(), 4)
        # the medoid is the member closest on average to the others of its cluster
        D = geometry.pairwise_rmsd(X[members])
        medoid = np.flatnonzero(members)[np.argmin(D.sum(axis=1))]
        assert int(row["medoid_cycle"]) == run.trajectory(1).ncycle_real[medoid]
        model = np.loadtxt([ln[30:54] for ln in (out / row["file"]).read_text().splitlines()
                            if ln.startswith("ATOM")])
        assert np.array_equal(model, X[medoid])
        assert geometry.rmsd(model[None], centres[c])[0] < 0.5


def test_cluster_matrix_orders_by_size():
    D = np.array([[0, 1, 9, 9], [1, 0, 9, 9], [9, 9, 0, 9], [9, 9, 9, 0.0]])
    c = cluster.cluster_matrix(D, 2.0)
    assert [sorted(m) for m in c] == [[0, 1], [2], [3]]


def test_template_runs_are_labelled_by_template(tmp_path):
    from conftest import write_template_run
    rng = np.random.default_rng(6)
    tpl = {k: (-10.0 * k - np.arange(4), np.stack([random_chain(rng, 12) for _ in range(4)]), np.full(4, 0.7))
           for k in (2, 3)}
    d = write_template_run(str(tmp_path / "run"), ["ALA"] * 12, tpl, 2, 3)
    r = kit("cluster", d, tmp_path / "best", "--slots", "1")
    assert r.returncode == 2 and "--templates K" in r.stderr
    r = kit("cluster", d, tmp_path / "best", "--cutoff", "0.1")
    assert r.returncode == 0, r.stderr
    assert "8 frames of templates 2, 3:" in r.stdout
    rows = [ln.split("\t") for ln in (tmp_path / "best" / "summary.tsv").read_text().splitlines()]
    assert rows[0][6] == "medoid_template" and {row[6] for row in rows[1:]} <= {"2", "3"}
    r = kit("metrics", d)
    header, *lines = r.stdout.splitlines()
    assert header.split("\t")[:4] == ["file", "template", "cycle", "energy"] and len(lines) == 8
    assert [ln.split("\t")[:2] for ln in lines[3:5]] == [["trajs2", "2"], ["trajs3", "3"]]
    r = kit("decoys", d, tmp_path / "decoys", "--template", 3)
    assert r.returncode == 0 and "4 decoys of template 3 (trajs3)" in r.stdout
    table = (tmp_path / "decoys" / "decoys.tsv").read_text().splitlines()
    assert table[0] == "file\ttemplate\tcycle\tenergy\trmsd\tbin" and table[1].startswith("decoy00001.pdb\t3\t1\t-30\t0.7\t1")
