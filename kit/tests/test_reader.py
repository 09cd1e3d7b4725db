"""The reader against real runs and hand-made files in the programs' layouts."""

import os

import numpy as np
import pytest

from conftest import frame_text, write_run
from torvel_kit import reader


def test_real_run_frames_and_report(villin_run):
    run = reader.Run(villin_run)
    rep = run.report
    assert rep.complete and rep.ncycle_real == 40 and rep.ncycle_max == 40
    assert run.written_slots == list(range(1, 9))
    assert rep.n_rep == 12 and np.all(np.diff(rep.temperature) > 0)
    assert list(rep.move_type) == list(range(2, 16)) and rep.move_name[0] == "move2a"
    assert rep.slot_tried.shape == (12,) and np.all(rep.slot_tried > 0)
    with open(os.path.join(villin_run, "trajs1")) as f:
        lines = f.read().splitlines()
    t = run.trajectory(1)
    assert len(t) == 40 and not t.truncated and len(lines) == 40 * 36
    assert list(t.ncycle_real) == list(range(1, 41)) and list(t.icycle) == list(range(1, 41))
    # the last frame's header and last coordinate record, read independently of the reader
    assert t.energy[-1] == float(lines[-36][9:19])
    assert list(t.xyz[-1, -1]) == [float(v) for v in lines[-1].split()]
    # slot 1's energy in the last frame is the report's final energy of slot 1
    assert t.energy[-1] == rep.final_energy[0]
    assert os.path.basename(run.trajectory(5).path) == "fort.35"
    assert run.frames()["xyz"].shape == (8 * 40, 35, 3)


def test_trajectory_file_names():
    p = reader.RunParameters(0.1, 7, 10, 5, 12, 1, 100.0, 1.5, 1, 8, 12)
    assert [reader.trajectory_file(p, j) for j in (1, 5, 6, 8)] == ["trajs8", "trajs12", "fort.36", "fort.38"]


def test_truncated_and_overflowing_frames(tmp_path):
    xyz = np.arange(9, dtype=float).reshape(3, 3)
    text = frame_text(xyz, -12.5, 1, 1) + frame_text(xyz + 1, -13.5, 2, 2)
    text = text.replace("     8.000", "**********", 1)
    lines = text.splitlines()
    p = tmp_path / "trajs1"
    p.write_text("\n".join(lines + lines[:2]) + "\n")   # a third frame cut after its first record
    t = reader.read_trajectory(str(p), 3)
    assert len(t) == 2 and t.truncated
    assert np.isnan(t.xyz[0, 2, 2]) and t.xyz[1, 2, 2] == 9.0
    assert list(t.energy) == [-12.5, -13.5]


def test_template_mode_frames(tmp_path):
    # header: L, energy, RMSD, bin, output number, cycle
    head = f"{2:8d} {-55.5:10.1f}{3.125:8.3f}{4:8d}{17:8d}{250:8d}"
    p = tmp_path / "trajs3"
    p.write_text(head + "\n     1.000      2.000      3.000\n     4.000      5.000      6.000\n")
    t = reader.read_trajectory(str(p))
    assert len(t) == 1 and t.length == 2
    assert (t.energy[0], t.rmsd[0], t.bin[0], t.i_tr[0], t.icycle[0]) == (-55.5, 3.125, 4, 17, 250)
    assert t.ncycle_real[0] == -1 and t.xyz[0, 1, 2] == 6.0


TRAJINFO = """Bin         0      1      2
n_dcy       2      0      1      3
n_all      10      4      7     21

No.   i_tr0   i_tr   RMSD   NHBPCT NHOND  SECPCT Alpha Beta
bin:  0    2    0.00    1.25
     1    12     1   0.812   75.00     6   80.00   20    3
     2    40     2   0.955   62.50     5   71.43   18    4
bin:  2    1    1.00    0.00
     1     7     3   1.730   50.00     4   60.00   15    2
"""


def test_trajinfo(tmp_path):
    p = tmp_path / "trajinfo3.dat"
    p.write_text(TRAJINFO)
    info = reader.read_trajinfo(str(p))
    assert list(info.bins) == [0, 1, 2]
    assert list(info.n_kept) == [2, 0, 1, 3] and list(info.n_examined) == [10, 4, 7, 21]
    assert info.bin_edge == {0: 0.0, 2: 1.0} and info.bin_mean_pair_rmsd[0] == 1.25
    d = info.decoys
    assert list(d["bin"]) == [0, 0, 2] and list(d["i_tr0"]) == [12, 40, 7]
    assert list(d["rmsd"]) == [0.812, 0.955, 1.730] and list(d["n_strand"]) == [3, 4, 2]


def test_trajinfo_wrong_layout_names_the_line(tmp_path):
    p = tmp_path / "trajinfo1.dat"
    p.write_text(TRAJINFO.replace("n_all", "n_xxx"))
    with pytest.raises(reader.RunFileError, match=r"trajinfo1.dat:3: .*n_all"):
        reader.read_trajinfo(str(p))


def test_init_dat(tmp_path):
    p = tmp_path / "init.dat"
    p.write_text("    2   structures\n"
                 "    3    0.000    1\n"
                 "ATOM      1  CA  LEU A   2      25.090  13.920  17.980\n"
                 "ATOM      2  CA  SER A   1      27950    1279  15.610\n"      # 3 implied decimals
                 "ATOM      3  CA  SER A   2       1.000   2.000   3.000\n"      # residue 2 again
                 "TER\n"
                 "    1\n"
                 "ATOM      1  CA  LEU A   9       0.000   0.000   0.000\n"
                 "END\n")
    s = reader.read_init_dat(str(p), length=5)
    assert len(s) == 2
    numbers, xyz = s[0]
    assert list(numbers) == [1, 2]
    assert np.allclose(xyz, [[27.95, 1.279, 15.61], [1.0, 2.0, 3.0]])
    assert len(s[1][0]) == 0   # residue 9 lies beyond the chain


def test_in_dd_record_continues_on_the_next_line(tmp_path):
    p = tmp_path / "in.dd"
    p.write_text("0.5d0 ! budget\n7 600\n50, 12 1 ! rest of record 2\n" + "1 " * 9 + "\n"
                 "1.0D2 1.5 12 0 0 5 4\n0.5 0.1 2 0\n20 0.5 5\n1 2 4 0\n")
    params = reader.read_in_dd(str(p))
    assert (params.ncycle, params.n_swap, params.n_rep, params.tfirst, params.tlast) == (600, 50, 12, 2, 4)
    assert (params.hour_max, params.t_max, params.t_min) == (0.5, 100.0, 1.5)   # d exponents as torvel reads them


def test_sequence_names_outside_the_table_are_glycine(tmp_path):
    write_run(str(tmp_path), ["ALA", "CYX", "cys", "TRP"], {})
    seq = reader.Run(str(tmp_path)).sequence
    assert seq.names == ["ALA", "GLY", "GLY", "TRP"] and seq.one_letter == "AGGW"
