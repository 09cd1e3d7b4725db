"""torvel-kit plot: PNG figures of a run, drawn headless. Each figure is made from a dict of arrays
that make_figures returns, so what a figure shows can be checked without looking at pixels.

energy.png      energy per cycle, one line per written slot
acceptance.png  accepted/attempted moves per move type and per slot (from out.d)
exchange.png    accepted/attempted exchanges of each neighbouring slot pair (from out.d)
rmsd.png        with a reference: RMSD per cycle of every written slot
funnel.png      with a reference: energy against RMSD over every frame
rmsf.png        per-residue fluctuation of the coldest slot (also in best_model.pdb as B-factors)
bins_K.png      template mode: kept and examined decoys per RMSD bin of template K"""

import math
import os

import numpy as np

from torvel_kit.geometry import rmsd, rmsf
from torvel_kit.reader import Run
from torvel_kit.structure import load_reference, write_single_pdb


def add_arguments(p):
    p.add_argument("run_dir", metavar="RUN_DIR", help="directory of a torvel run")
    p.add_argument("out_dir", metavar="OUT_DIR", help="directory for the PNG files (created)")
    p.add_argument("--reference", metavar="FILE", help="reference structure (PDB/mmCIF, or init.dat): "
                   "adds the RMSD and funnel figures")


def _ratio(a, t):
    a, t = np.asarray(a, dtype=float), np.asarray(t, dtype=float)
    return np.divide(a, t, out=np.full(len(t), np.nan), where=t > 0)


def figure_data(run, reference=None):
    """The arrays behind every figure, by figure name."""
    data = {}
    slots = run.written_slots
    # In template mode trajectory k holds the decoys kept for template k, each with the cycle it
    # was collected in; in normal mode trajectory k is slot k, frame by frame.
    kind = "template" if run.template_mode else "slot"

    def cycles(s):
        t = run.trajectory(s)
        return t.icycle if run.template_mode else t.ncycle_real

    if slots:
        data["energy"] = {"kind": kind, "slot": slots, "cycle": [cycles(s) for s in slots],
                          "energy": [run.trajectory(s).energy for s in slots]}
    if run.has_report:
        rep = run.report
        if len(rep.move_type):
            data["acceptance"] = {"move": list(rep.move_name), "move_ratio": _ratio(rep.move_accepted, rep.move_tried),
                                  "slot": np.arange(1, len(rep.slot_tried) + 1),
                                  "slot_ratio": _ratio(rep.slot_accepted, rep.slot_tried)}
        if len(rep.swap_tried) > 1:
            n = len(rep.swap_tried) - 1
            data["exchange"] = {"pair": np.arange(1, n + 1),
                                "temperature": rep.temperature[:n],
                                "ratio": _ratio(rep.swap_accepted[:n], rep.swap_tried[:n])}
    if reference is not None and reference.matched >= 3 and slots:
        per = [rmsd(run.trajectory(s).xyz[:, reference.run_index], reference.xyz) for s in slots]
        data["rmsd"] = {"kind": kind, "slot": slots, "cycle": [cycles(s) for s in slots], "rmsd": per}
        data["funnel"] = {"rmsd": np.concatenate(per),
                          "energy": np.concatenate([run.trajectory(s).energy for s in slots]),
                          "slot": np.concatenate([np.full(len(p), s) for s, p in zip(slots, per)])}
    # The fluctuation of the coldest slot over the run; a template's kept decoys are a diverse
    # selection, not a thermal sample, so template mode has none.
    if slots and not run.template_mode and len(run.trajectory(1)) > 1:
        t = run.trajectory(1)
        data["rmsf"] = {"residue": np.arange(1, run.length + 1), "rmsf": rmsf(t.xyz)[0]}
    for k in run.template_indices():
        info = run.template_info(k)
        nb = len(info.bins)
        data[f"bins_{k}"] = {"bin": info.bins, "kept": info.n_kept[:nb], "examined": info.n_examined[:nb]}
    return data


def draw(name, d, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    if name == "acceptance":
        fig, (a1, a2) = plt.subplots(1, 2, figsize=(11, 4))
        a1.bar(range(len(d["move"])), np.nan_to_num(d["move_ratio"]))
        a1.set_xticks(range(len(d["move"])), d["move"], rotation=60)
        a1.set_ylabel("accepted / attempted")
        a1.set_title("moves by type")
        a2.bar(d["slot"], np.nan_to_num(d["slot_ratio"]))
        a2.set_xlabel("slot (1 = coldest)")
        a2.set_title("moves by slot")
    else:
        fig, ax = plt.subplots(figsize=(8, 5))
        if name in ("energy", "rmsd"):
            for s, c, y in zip(d["slot"], d["cycle"], d[name]):
                if d["kind"] == "template":
                    ax.scatter(c, y, s=6, label=f"template {s}")
                else:
                    ax.plot(c, y, lw=0.8, label=f"slot {s}")
            ax.set_xlabel("cycle of collection" if d["kind"] == "template" else "cycle")
            ax.set_ylabel("energy" if name == "energy" else "CA-RMSD to the reference (A)")
            ax.legend(fontsize=7, ncol=2)
        elif name == "exchange":
            ax.bar(d["pair"], np.nan_to_num(d["ratio"]))
            ax.set_xlabel("slot pair i, i+1")
            ax.set_ylabel("accepted / attempted exchanges")
        elif name == "funnel":
            sc = ax.scatter(d["rmsd"], d["energy"], c=d["slot"], s=4, cmap="viridis")
            fig.colorbar(sc, label="slot")
            ax.set_xlabel("CA-RMSD to the reference (A)")
            ax.set_ylabel("energy")
        elif name == "rmsf":
            ax.plot(d["residue"], d["rmsf"])
            ax.set_xlabel("residue")
            ax.set_ylabel("RMSF of slot 1 (A)")
        elif name.startswith("bins_"):
            w = 0.4
            ax.bar(d["bin"] - w / 2, d["examined"], w, label="examined")
            ax.bar(d["bin"] + w / 2, d["kept"], w, label="kept")
            ax.set_xlabel("RMSD bin")
            ax.set_ylabel("decoys")
            ax.legend()
    fig.suptitle(name.replace("_", " "))
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def make_figures(run, out_dir, reference=None):
    """Writes every figure the run's files allow; returns {name: (path, data)}."""
    os.makedirs(out_dir, exist_ok=True)
    made = {}
    for name, d in figure_data(run, reference).items():
        path = os.path.join(out_dir, f"{name}.png")
        draw(name, d, path)
        made[name] = (path, d)
    if "rmsf" in made:
        t = run.trajectory(1)
        best = int(np.nanargmin(t.energy))
        b = np.minimum(8.0 * math.pi ** 2 / 3.0 * made["rmsf"][1]["rmsf"] ** 2, 999.99)
        write_single_pdb(os.path.join(out_dir, "best_model.pdb"), run.sequence.names, t.xyz[best],
                         remarks=[f"LOWEST-ENERGY FRAME OF SLOT 1: CYCLE {t.ncycle_real[best]} ENERGY {t.energy[best]:.1f}",
                                  "B-FACTORS: 8 PI^2/3 RMSF^2 OF SLOT 1"], bfactors=b, residues=run.residue_map)
    return made


def run(args):
    r = Run(args.run_dir)
    ref = load_reference(args.reference, r)
    made = make_figures(r, args.out_dir, ref)
    for name, (path, _) in made.items():
        print(path)
    return 0
