"""torvel-kit templates: a homologue planted in a small folder of structure files is found first
and well apart from unrelated chains, the query's own chain is left out unless asked for, the
folder's index follows files added and changed, and on the repository's set a held-out chain's
known homologue is found and the printed commands prepare a run as given."""

import os
import shlex

import numpy as np
import pytest

from conftest import REPO, kit, random_chain
from torvel_kit import align, templates
from torvel_kit.reader import ONE_LETTER

THREE = {v: k for k, v in ONE_LETTER.items()}
SET = os.path.join(REPO, "data", "structures.tsv.xz")


@pytest.fixture(autouse=True)
def own_cache(tmp_path, monkeypatch):
    """Each test indexes into its own cache."""
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "cache"))


def write_ca_pdb(path, sequence, rng, chain="A"):
    xyz = random_chain(rng, len(sequence))
    lines = [f"ATOM  {i + 1:5d}  CA  {THREE[c]} {chain}{i + 1:4d}    {x:8.3f}{y:8.3f}{z:8.3f}  1.00  0.00           C"
             for i, (c, (x, y, z)) in enumerate(zip(sequence, xyz))]
    path.write_text("\n".join(lines) + "\nEND\n")


def random_sequence(rng, n):
    return "".join(rng.choice(list(align.ALPHABET[:20]), n))


def relative(rng, seq, identity):
    """A homologue: residues replaced at random (1 - identity of them) and a three-residue loop
    removed."""
    s = list(seq)
    for k in rng.choice(len(s), size=int(round((1 - identity) * len(s))), replace=False):
        s[k] = random_sequence(rng, 1)
    del s[len(s) // 2:len(s) // 2 + 3]
    return "".join(s)


@pytest.fixture
def folder(tmp_path):
    """Eight unrelated chains of 70-110 residues, one of them in a subfolder, and the query."""
    rng = np.random.default_rng(17)
    lib = tmp_path / "lib"
    (lib / "more").mkdir(parents=True)
    for k in range(8):
        where = lib / "more" if k == 7 else lib
        write_ca_pdb(where / f"decoy{k}.pdb", random_sequence(rng, int(rng.integers(70, 110))), rng)
    query = random_sequence(rng, 90)
    (tmp_path / "q.fa").write_text(">query\n" + query + "\n")
    return lib, query, rng


def listed(stdout):
    """(template, identity, E-value) of every listed hit, in rank order."""
    rows = []
    for line in stdout.splitlines():
        f = line.split()
        if len(f) == 8 and f[0].isdigit():
            rows.append((f[1], float(f[3].rstrip("%")), float(f[7])))
    return rows


def test_planted_homologue_found_and_index_follows_the_folder(tmp_path, folder):
    lib, query, rng = folder
    r1 = kit("templates", "--fasta", tmp_path / "q.fa", "--library", lib, "--top", "5")
    assert r1.returncode == 0, r1.stderr
    before = listed(r1.stdout)
    assert len(before) == 5 and all(e > 1e-3 for _, _, e in before)   # nothing related yet
    assert "no hit has an E-value below 0.001" in r1.stdout
    # a homologue added to the folder: 40 % identical, with a loop removed
    write_ca_pdb(lib / "more" / "kin.pdb", relative(rng, query, 0.4), rng)
    r2 = kit("templates", "--fasta", tmp_path / "q.fa", "--library", lib, "--top", "5")
    hits = listed(r2.stdout)
    assert hits[0][0] == os.path.join("more", "kin.pdb") and 30 < hits[0][1] < 60
    assert hits[0][2] < 1e-6 < hits[1][2]
    assert f"torvel-kit prepare --fasta {tmp_path / 'q.fa'} --template {lib / 'more' / 'kin.pdb'} run" in r2.stdout
    # the same again from the index: the same listing, shuffles and all
    assert kit("templates", "--fasta", tmp_path / "q.fa", "--library", lib, "--top", "5").stdout == r2.stdout
    # a file changed in place is indexed again: the homologue replaced by an unrelated chain
    write_ca_pdb(lib / "more" / "kin.pdb", random_sequence(rng, 87), rng)
    assert listed(kit("templates", "--fasta", tmp_path / "q.fa", "--library", lib, "--top", "5").stdout)[0][2] > 1e-3


def test_the_querys_own_chain_is_left_out_unless_kept(tmp_path, folder):
    lib, query, rng = folder
    write_ca_pdb(lib / "self.pdb", query, rng, chain="B")
    write_ca_pdb(lib / "kin.pdb", relative(rng, query, 0.5), rng)
    r = kit("templates", "--fasta", tmp_path / "q.fa", "--library", lib, "--top", "3")
    assert "left out as the query itself (every aligned residue identical): self.pdb;" in r.stdout
    assert listed(r.stdout)[0][0] == "kin.pdb" and "self.pdb" not in [h[0] for h in listed(r.stdout)]
    kept = listed(kit("templates", "--fasta", tmp_path / "q.fa", "--library", lib, "--top", "3",
                      "--keep-self").stdout)
    assert kept[0][:2] == ("self.pdb", 100.0) and kept[1][0] == "kin.pdb"


@pytest.mark.parametrize("first_length", [60, 5])
def test_a_second_chain_of_a_file_is_written_for_prepare(tmp_path, folder, first_length):
    """prepare reads a file's first protein chain: a hit in another chain is written out first,
    also when that first chain is too short to be searched itself."""
    lib, query, rng = folder
    path = lib / "pair.pdb"
    write_ca_pdb(path, random_sequence(rng, first_length), rng, chain="A")
    first = path.read_text().replace("END\n", "")
    kin = relative(rng, query, 0.5)
    write_ca_pdb(path, kin, rng, chain="B")
    path.write_text(first + path.read_text())
    r = kit("templates", "--fasta", tmp_path / "q.fa", "--library", lib, "--top", "2", cwd=tmp_path)
    assert listed(r.stdout)[0][0] == "pair.pdb#B"
    commands = [l.strip() for l in r.stdout.splitlines() if l.startswith("  torvel-kit ")]
    assert commands[0] == f"torvel-kit templates --library {lib} --write 'pair.pdb#B' pair_B.pdb"
    w = kit(*shlex.split(commands[0])[1:], cwd=tmp_path)
    assert w.returncode == 0, w.stderr
    import gemmi
    st = gemmi.read_structure(str(tmp_path / "pair_B.pdb"))
    assert [c.name for c in st[0]] == ["B"]
    assert "".join(ONE_LETTER[r.name] for r in st[0][0]) == kin


@pytest.mark.skipif(align.library() is None, reason="libtorvel_align is not built (the set takes long in numpy)")
def test_held_out_chains_homologue_and_the_printed_commands(tmp_path):
    """1kh0_A, held out of the tables, has a homologue in the set (1hz6_A): it is among the first
    three hits, and the printed commands write it and prepare a template run as given."""
    chains = dict(templates._set_chains(SET))
    (tmp_path / "1kh0_A.fa").write_text(">1kh0_A\n" + templates._set_sequence(SET, chains["1kh0_A"]) + "\n")
    r = kit("templates", "--fasta", "1kh0_A.fa", "--pick", "1", cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    assert "left out as the query itself (every aligned residue identical): 1kh0_A;" in r.stdout
    assert "1hz6_A" in [h[0] for h in listed(r.stdout)[:3]]
    commands = [l.strip() for l in r.stdout.splitlines() if l.startswith("  torvel-kit ")]
    assert commands == ["torvel-kit templates --write 1hz6_A 1hz6_A.pdb",
                        "torvel-kit prepare --fasta 1kh0_A.fa --template 1hz6_A.pdb run"]
    for c in commands:
        p = kit(*shlex.split(c)[1:], cwd=tmp_path)
        assert p.returncode == 0, p.stderr
    assert "template mode, 1 template(s)" in p.stdout
    # the written chain: every residue of the set's chain, backbone and C-beta atoms
    lines = [l for l in open(tmp_path / "1hz6_A.pdb") if l.startswith("ATOM")]
    n_res = len(chains["1hz6_A"])
    assert sum(l[12:16] == " CA " for l in lines) == n_res
    assert {l[12:16].strip() for l in lines} == {"N", "CA", "C", "O", "CB"}


def test_write_keeps_a_different_file(tmp_path, folder):
    lib, query, rng = folder
    out = tmp_path / "t.pdb"
    assert kit("templates", "--library", lib, "--write", "decoy1.pdb", out).returncode == 0
    again = kit("templates", "--library", lib, "--write", "decoy1.pdb", out)
    assert again.returncode == 0 and "already there, unchanged" in again.stdout
    other = kit("templates", "--library", lib, "--write", "decoy2.pdb", out)
    assert other.returncode == 2 and "the file exists with other content" in other.stderr
    assert kit("templates", "--library", lib, "--write", "nothing.pdb", out).returncode == 2
