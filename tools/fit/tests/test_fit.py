"""The energy fit on small synthetic problems whose best weights are known.

Frames are x = t c*/|c*| + g, with g Gaussian noise orthogonal to c* and t growing with the frame's
distance from the native; every frame comes with its mirror image t c*/|c*| - g. Along c* the
energy orders the frames by distance; any other direction adds only noise, and the mirror images
make the loss symmetric about c*. The best coefficients are therefore exactly those proportional
to c*."""
import os
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import fit  # noqa: E402


def synthetic(c_true, chains=6, frames=800, seed=3):
    """Chain tables: X, rmsd, native mask."""
    rng = np.random.default_rng(seed)
    u = c_true / np.linalg.norm(c_true)
    out = []
    half = frames // 2
    for _ in range(chains):
        rmsd = np.concatenate([rng.uniform(0.5, 2.0, half // 4), rng.uniform(2.0, 15.0, half - half // 4)])
        t = rmsd + rng.normal(0.0, 0.3, half)
        g = rng.normal(0.0, 2.0, (half, len(u)))
        g -= np.outer(g @ u, u)
        X = np.concatenate([np.outer(t, u) + g, np.outer(t, u) - g])
        rmsd = np.concatenate([rmsd, rmsd])
        out.append((X, rmsd, rmsd <= 2.0))
    return out


def chains_of(tables, used, seed=0, max_decoys=1500):
    rng = np.random.default_rng(seed)
    return [fit.chain_view(X, r, n, used, max_decoys=max_decoys, rng=rng) for X, r, n in tables]


# (columns: name, record, value, table), base weights, true coefficients
CASES = [
    ("one weight per column",
     [("a", 10, 1, ""), ("b", 11, 1, ""), ("c", 12, 2, ""), ("d", 13, 1, "")],
     {(10, 1): 1.0, (11, 1): 1.0, (12, 2): 1.0, (13, 1): 1.0}, np.array([2.0, 1.0, 0.5, 1.5])),
    ("a shared weight and table scales",
     [("pair_parallel", 10, 2, "quasi3.comm:parallel"), ("pair_perpendicular", 10, 2, "quasi3.comm:perpendicular"),
      ("pair_offset", 10, 2, ""), ("bonus", 13, 3, "")],
     {(10, 2): 1.0, (13, 3): 2.0}, np.array([3.0, 0.6, 1.2, 0.8])),
]


@pytest.mark.parametrize("what,columns,base,c_true", CASES, ids=[c[0] for c in CASES])
def test_fit_recovers_the_coefficients_of_a_synthetic_problem(what, columns, base, c_true):
    model = fit.Model(columns, base)
    chains = chains_of(synthetic(c_true), model.used)
    theta, r = fit.fit(model, chains, margin=1.0, regularisation=1e-6)
    assert r.success, r.message
    c = model.coefficients(theta)
    np.testing.assert_allclose(c / np.linalg.norm(c), c_true / np.linalg.norm(c_true), atol=0.02)
    # the in.dd weights and table scales multiply back into the coefficients
    weights, scales = model.values(theta)
    for i, k in enumerate(model.used):
        name, rec, val, table = columns[k]
        assert weights[(rec, val)] * scales.get(table, 1.0) == pytest.approx(c[i], rel=1e-9)


def test_the_starting_weights_are_kept_when_they_are_already_best():
    c_true = np.array([1.0, 2.0, 0.5])
    columns = [("a", 10, 1, ""), ("b", 11, 1, ""), ("c", 12, 2, "")]
    model = fit.Model(columns, {(10, 1): 1.0, (11, 1): 2.0, (12, 2): 0.5})
    theta, _ = fit.fit(model, chains_of(synthetic(c_true), model.used), regularisation=1e-3)
    np.testing.assert_allclose(theta, 0.0, atol=0.02)


def test_a_fit_is_deterministic_for_a_seed_and_draws_its_decoys_from_it():
    c_true = np.array([2.0, 1.0, 0.5, 1.5])
    columns, base = CASES[0][1], CASES[0][2]
    model = fit.Model(columns, base)
    tables = synthetic(c_true, chains=3, frames=600)
    runs = [fit.fit(model, chains_of(tables, model.used, seed=s, max_decoys=200), regularisation=1e-3)[0]
            for s in (5, 5, 6)]
    assert np.array_equal(runs[0], runs[1])
    assert not np.array_equal(runs[0], runs[2])


def test_the_gradient_is_that_of_the_loss():
    columns, base = CASES[1][1], CASES[1][2]
    model = fit.Model(columns, base)
    chains = chains_of(synthetic(CASES[1][3], chains=2, frames=300), model.used)
    theta = np.array([0.3, -0.2, 0.1, 0.25])
    _, g = fit.objective(theta, model, chains, 1.0, 0.01)
    for j in range(len(theta)):
        e = np.zeros_like(theta)
        e[j] = 1e-6
        num = (fit.objective(theta + e, model, chains, 1.0, 0.01)[0] -
               fit.objective(theta - e, model, chains, 1.0, 0.01)[0]) / 2e-6
        assert g[j] == pytest.approx(num, rel=1e-4, abs=1e-7)


def test_normalising_keeps_the_spread_of_the_native_sets_energies():
    columns, base = CASES[0][1], CASES[0][2]
    model = fit.Model(columns, base)
    chains = chains_of(synthetic(CASES[0][3], chains=2, frames=300), model.used)
    theta = fit.normalised(model, np.array([1.0, 0.2, -0.5, 0.7]), chains)
    assert fit.spread(model, theta, chains) == pytest.approx(fit.spread(model, np.zeros(4), chains))
