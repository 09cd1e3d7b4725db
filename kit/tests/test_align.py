"""The sequence aligner: alignments worked out by hand (a gap opened only where it pays, a long gap
costing little more than a short one, overhangs free at either end), a pair whose gap the old
identity scoring put in the wrong place, and the compiled aligner and the numpy library scan held
to the Python reference on random pairs."""

import numpy as np
import pytest

from torvel_kit import align
from torvel_kit.structure import align_sequences


NOT_BUILT = pytest.mark.skipif(align.library() is None, reason="libtorvel_align is not built")


def engines():
    return ["python", pytest.param("compiled", marks=NOT_BUILT)]


def run(k, n):
    return [(k + d, k + d) for d in range(n)]


# (case, a, b, score, pairs), scores from the BLOSUM62 values: W/W 11, C/C 9, C/A 0, C/G -3, a gap
# of g residues 11 + g.
HAND = [
    # one residue more in b: a gap would cost 12, the mismatch C/A costs nothing: no gap
    ("one-residue insertion stays ungapped", "WWWWCCCC", "WWWWACCCC", 44 + 0 + 27, run(0, 8)),
    # two more: the gap (13) beats two mismatches and two unpaired C/C (62)
    ("two-residue insertion opens a gap", "WWWWCCCC", "WWWWAACCCC", 44 + 36 - 13,
     run(0, 4) + [(4 + d, 6 + d) for d in range(4)]),
    # six more: each further residue costs one
    ("six-residue insertion, one gap", "WWWWCCCC", "WWWWGGGGGGCCCC", 44 + 36 - 17,
     run(0, 4) + [(4 + d, 10 + d) for d in range(4)]),
    ("overhangs of b free at both ends", "WCW", "AAAAWCWAAAA", 31, [(0, 4), (1, 5), (2, 6)]),
    ("overhangs of a free at both ends", "AAAAWCWAAAA", "WCW", 31, [(4, 0), (5, 1), (6, 2)]),
    # both have leading residues: one overhang is free, the other pairs P/G (-2 each) rather
    # than pay a gap
    ("both sequences overhang at the start", "PPWCW", "GGGWCW", 31 - 4, [(d, d + 1) for d in range(5)]),
    ("empty sequence", "", "ACD", 0, []),
]


@pytest.mark.parametrize("engine", engines())
@pytest.mark.parametrize("case,a,b,score,pairs", HAND, ids=[c[0] for c in HAND])
def test_hand_worked_alignments(engine, case, a, b, score, pairs):
    found = align.align(a, b, engine=engine)
    assert (found.score, found.pairs) == (score, pairs)
    assert align.rescore(align.encode(a), align.encode(b), found.pairs) == score


@pytest.mark.parametrize("engine", engines())
def test_gap_the_identity_scoring_misplaced(engine):
    """The template lost the target's residues 6-7 (AC) and carries conservative substitutions
    (K/R, I/V, N/Q). Counting identities only, the old scoring opens the gap right after the
    first AC, where it pairs an I; BLOSUM62 keeps IKI on its counterpart IRV and opens it after
    them: 4 + 9 + 4 + 2 + 3 - 13 + 0 + 11 + 7 + 6 + 0 = 33."""
    target, template = "ACIKIACNWPNN", "ACIRVQWPNQ"
    true = run(0, 5) + [(7 + d, 5 + d) for d in range(5)]
    assert align_sequences(list(target), list(template)) != true
    found = align.align(target, template, engine=engine)
    assert (found.score, found.pairs) == (33, true)
    assert (found.identical, len(found.pairs)) == (6, 10)
    assert found.identity == 0.6 and found.coverage == 10 / 12


def random_sequence(rng, n, unknown=0.0):
    letters = np.array(list(align.ALPHABET))
    s = rng.choice(letters[:20], n)
    s[rng.random(n) < unknown] = "X"
    return "".join(s)


def related_pair(rng):
    """Two sequences with a common part, so the alignments have gaps and overhangs of every kind."""
    core = random_sequence(rng, int(rng.integers(0, 40)))
    b = list(core)
    for k in rng.choice(len(b), size=len(b) // 3, replace=False) if b else []:
        b[k] = random_sequence(rng, 1)
    for _ in range(int(rng.integers(0, 4))):
        k = int(rng.integers(0, len(b) + 1))
        b[k:k + int(rng.integers(0, 4))] = list(random_sequence(rng, int(rng.integers(0, 5))))
    pad = lambda: random_sequence(rng, int(rng.integers(0, 6)), unknown=0.1)
    return pad() + core + pad(), pad() + "".join(b) + pad()


@NOT_BUILT
def test_compiled_aligner_agrees_with_the_reference_on_random_pairs():
    rng = np.random.default_rng(11)
    for _ in range(400):
        a, b = related_pair(rng) if rng.random() < 0.7 else (random_sequence(rng, int(rng.integers(0, 30))),
                                                              random_sequence(rng, int(rng.integers(0, 30))))
        ref = align.align(a, b, engine="python")
        got = align.align(a, b, engine="compiled")
        assert (got.score, got.pairs) == (ref.score, ref.pairs), (a, b)
        assert align.rescore(align.encode(a), align.encode(b), ref.pairs) == ref.score, (a, b)


@pytest.mark.parametrize("engine", ["numpy", pytest.param("compiled", marks=NOT_BUILT)])
def test_library_scores_are_each_pairs_best_score(engine):
    """One query against a library of sequences of every length (empty ones too): each score is
    the reference's score of that pair."""
    rng = np.random.default_rng(3)
    query = random_sequence(rng, 25)
    library = [random_sequence(rng, int(rng.integers(0, 35))) for _ in range(40)] + [query[5:20], ""]
    codes = align.encode("".join(library))
    offsets = np.concatenate([[0], np.cumsum([len(s) for s in library])])
    got = align.scores(query, codes, offsets, engine=engine)
    assert list(got) == [align.align(query, s, engine="python").score for s in library]


def test_a_library_that_does_not_load_is_reported(monkeypatch, tmp_path):
    bogus = tmp_path / "libnot.so"
    bogus.write_text("not a library")
    monkeypatch.setenv(align.LIBRARY_VARIABLE, str(bogus))
    with pytest.raises(OSError, match="cannot load the sequence aligner library"):
        align.align("ACD", "ACD")
    monkeypatch.setenv(align.LIBRARY_VARIABLE, "")
    assert align.align("WCW", "AWCWA").score == 31          # empty: the Python reference
