"""A real template-mode run of the bundled il2 template set (two templates, short): the statistics
files, the report blocks, the per-template plot and the report page read back through the kit."""

import os
import subprocess

import numpy as np

from conftest import TORVEL, example_dir, kit, needs_torvel, set_in_dd
from torvel_kit import reader


@needs_torvel
def test_template_run_is_read_back(tmp_path):
    d = example_dir(tmp_path, "tpl", "il2-templates")
    set_in_dd(os.path.join(d, "in.dd"), 2, "7 8 2 4 1")
    subprocess.run([TORVEL], cwd=d, check=True, capture_output=True)
    run = reader.Run(d)
    assert run.template_indices() == [1, 2]
    for k in (1, 2):
        info = run.template_info(k)
        assert info.n_examined[-1] == 8 * 4          # nrepfile x ncycle structures examined
        assert info.n_kept[-1] == len(info.decoys["i_tr"]) > 0
        assert list(info.decoys["i_tr"]) == list(range(1, info.n_kept[-1] + 1))
    rep = run.report
    assert rep.complete and rep.ncycle_real == 8
    assert len(rep.hours_real) == 2 and rep.hours_real[-1] == rep.hour_real
    assert list(rep.move_type) == list(range(2, 28))
    assert len(rep.final_energy) == 4 and np.all(rep.swap_tried >= 0)
    assert len(rep.mean_energy) == 4 and np.all(np.isfinite(rep.mean_energy))
    p = kit("plot", d, tmp_path / "plots")
    assert p.returncode == 0, p.stderr
    assert os.path.exists(tmp_path / "plots" / "bins_2.png")
    # energies of the kept decoys by the cycle they were collected in, per template
    from torvel_kit import plot
    e = plot.figure_data(run)["energy"]
    assert e["kind"] == "template" and list(e["template"]) == [1, 2]
    for k, c in zip(e["template"], e["cycle"]):
        assert np.all((c >= 1) & (c <= 8)) and len(c) == run.template_info(k).n_kept[-1]
    assert "rmsf" not in plot.figure_data(run)
    assert np.all(run.frames()["cycle"] >= 1)
    # the page counts the processor time of both templates and colours by model, not fluctuation
    r = kit("report", d, tmp_path / "report")
    assert r.returncode == 0, r.stderr
    page = (tmp_path / "report" / "report.html").read_text()
    assert f"<th>Processor time used</th><td>{sum(rep.hours_real) * 3600:.1f} s" in page
    assert "Template mode: the kept decoys are a selection" in page and '"rmsf":null' in page
