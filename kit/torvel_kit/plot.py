"""torvel-kit plot: PNG figures of a run, drawn headless. Each figure is made from a dict of arrays
that figure_data returns, so what a figure shows can be checked without looking at pixels.

energy.png      energy per cycle, one line per written slot (template mode: the kept decoys of
                each template by their cycle of collection)
acceptance.png  accepted/attempted moves per move type used and per slot (from out.d)
exchange.png    accepted/attempted exchanges of each neighbouring slot pair (from out.d)
rmsd.png        with a reference: RMSD per cycle of every written slot (or template)
funnel.png      with a reference: energy against RMSD over every frame, coloured by slot (template)
rmsf.png        per-residue fluctuation of the coldest slot after the skipped cycles (also in
                best_model.pdb as B-factors)
bins_K.png      template mode: kept and examined decoys per RMSD bin of template K, in Angstrom

Slots and templates get the colours of a qualitative palette, with a legend; the first cycles
(--skip-cycles, default the first half) are left out of the fluctuation and shaded in the figures
over cycles."""

import math
import os

import numpy as np

from torvel_kit import outdir, selection
from torvel_kit.geometry import rmsd, rmsf
from torvel_kit.reader import read_results
from torvel_kit.structure import load_reference, write_single_pdb

ANGSTROM = "\u00c5"


def add_arguments(p):
    p.add_argument("run_dir", metavar="RUN_DIR", help="directory of a torvel run")
    p.add_argument("out_dir", metavar="OUT_DIR", help="directory for the PNG files (created)")
    p.add_argument("--reference", metavar="FILE", help="reference structure (PDB/mmCIF, or init.dat): "
                   "adds the RMSD and funnel figures")
    selection.add_skip_argument(p)
    outdir.add_force_argument(p, "plot")


def _ratio(a, t):
    a, t = np.asarray(a, dtype=float), np.asarray(t, dtype=float)
    return np.divide(a, t, out=np.full(len(t), np.nan), where=t > 0)


def _span(numbers):
    """1, 2, 3, 4 -> '1-4'; anything else listed."""
    numbers = list(numbers)
    if len(numbers) > 2 and numbers == list(range(numbers[0], numbers[-1] + 1)):
        return f"{numbers[0]}\u2013{numbers[-1]}"
    return ", ".join(map(str, numbers))


def figure_data(run, reference=None, skip=None):
    """The arrays behind every figure, by figure name. Series are keyed by their kind: 'slot'
    (normal mode) or 'template' (template mode: trajsK holds the decoys kept for template K, each
    with the cycle it was collected in)."""
    data = {}
    kind = "template" if run.template_mode else "slot"
    if run.template_mode:
        series = run.templates
        trajs = [run.template_trajectory(k) for k in series]
        cycles = [t.icycle for t in trajs]
    else:
        series = run.written_slots
        trajs = [run.trajectory(s) for s in series]
        cycles = [t.ncycle_real for t in trajs]
    skip = selection.skip_cycles(run, skip)

    if series:
        data["energy"] = {"kind": kind, kind: list(series), "cycle": cycles, "energy": [t.energy for t in trajs],
                          "skip": skip}
    if run.has_report:
        rep = run.report
        if len(rep.move_type):
            tried = np.asarray(rep.move_tried, dtype=float)
            ratio = _ratio(rep.move_accepted, rep.move_tried)
            # the report lists every move type 2..27; a type never tried does not exist in this run
            used = np.flatnonzero(tried > 0)
            data["acceptance"] = {"move": list(rep.move_name), "move_ratio": ratio, "move_tried": tried,
                                  "shown": [rep.move_name[i] for i in used], "shown_ratio": ratio[used],
                                  "slot": np.arange(1, len(rep.slot_tried) + 1),
                                  "slot_ratio": _ratio(rep.slot_accepted, rep.slot_tried),
                                  "template": series[-1] if run.template_mode and series else None}
        if len(rep.swap_tried) > 1:
            n = len(rep.swap_tried) - 1
            data["exchange"] = {"pair": np.arange(1, n + 1),
                                "temperature": rep.temperature[:n],
                                "ratio": _ratio(rep.swap_accepted[:n], rep.swap_tried[:n])}
    if reference is not None and reference.matched >= 3 and series:
        per = [rmsd(t.xyz[:, reference.run_index], reference.xyz) for t in trajs]
        source = os.path.basename(reference.source)
        data["rmsd"] = {"kind": kind, kind: list(series), "cycle": cycles, "rmsd": per, "skip": skip,
                        "reference": source}
        data["funnel"] = {"kind": kind, "rmsd": np.concatenate(per),
                          "energy": np.concatenate([t.energy for t in trajs]),
                          kind: np.concatenate([np.full(len(p), s) for s, p in zip(series, per)]),
                          "reference": source}
    # The fluctuation of the coldest slot after the skipped cycles; a template's kept decoys are a
    # diverse selection, not a thermal sample, so template mode has none.
    if series and not run.template_mode:
        t = trajs[0]
        kept = t.ncycle_real > skip
        if kept.sum() > 1:
            c = t.ncycle_real[kept]
            data["rmsf"] = {"residue": np.arange(1, run.length + 1), "rmsf": rmsf(t.xyz[kept])[0],
                            "skip": skip, "first": int(c.min()), "last": int(c.max()), "frames": int(kept.sum())}
    for k in run.templates:
        info = run.template_info(k)
        nb = len(info.bins)
        w = run.params.bin_width
        data[f"bins_{k}"] = {"template": k, "bin": info.bins, "kept": info.n_kept[:nb],
                             "examined": info.n_examined[:nb], "width": w,
                             # bin b holds the decoys of RMSD b*w up to (b+1)*w: its centre in Angstrom
                             "rmsd": (info.bins + 0.5) * w}
    return data


def _colours(n):
    """n distinct colours of a qualitative palette (10 up to 10, 20 up to 20, then repeated)."""
    import matplotlib
    cmap = matplotlib.colormaps["tab10" if n <= 10 else "tab20"]
    return [cmap(i % cmap.N) for i in range(n)]


def title(name, d):
    """The figure's title: what is plotted, of which slots or templates."""
    kind = d.get("kind")
    which = ""
    if kind:
        ids = d[kind] if name in ("energy", "rmsd") else sorted(set(int(v) for v in d[kind]))
        which = f"{kind}s {_span(ids)}" if len(ids) > 1 else f"{kind} {ids[0]}"
    if name == "energy":
        if kind == "template":
            return f"Energy of the kept decoys by cycle of collection, {which}"
        return f"Energy per cycle, {which} (1 = coldest)"
    if name == "acceptance":
        of = f" (report block of template {d['template']})" if d.get("template") is not None else ""
        return f"Accepted / attempted moves, by move type used and by slot{of}"
    if name == "exchange":
        return "Accepted / attempted exchanges of neighbouring slots i, i+1"
    if name == "rmsd":
        if kind == "template":
            return f"CA-RMSD of the kept decoys to {d['reference']}, {which}"
        return f"CA-RMSD to {d['reference']} per cycle, {which}"
    if name == "funnel":
        return f"Energy against CA-RMSD to {d['reference']}, every frame of {which}"
    if name == "rmsf":
        skipped = f", first {d['skip']} skipped" if d["skip"] else ""
        return (f"Per-residue fluctuation (RMSF) of slot 1, {d['frames']} frames of cycles "
                f"{d['first']}\u2013{d['last']}{skipped}")
    if name.startswith("bins_"):
        return f"Template {d['template']} (trajs{d['template']}): decoys examined and kept per RMSD bin"
    return name


def draw(name, d, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import MaxNLocator
    if name == "acceptance":
        fig, (a1, a2) = plt.subplots(1, 2, figsize=(11, 4.5))
        shown = d["shown"]
        a1.bar(range(len(shown)), np.nan_to_num(d["shown_ratio"]))
        a1.set_xticks(range(len(shown)), shown, rotation=60)
        a1.set_ylabel("accepted / attempted")
        a1.set_title(f"by move type ({len(shown)} of {len(d['move'])} types used)", fontsize=10)
        a2.bar(d["slot"], np.nan_to_num(d["slot_ratio"]))
        a2.set_xlabel("slot (1 = coldest)")
        a2.xaxis.set_major_locator(MaxNLocator(integer=True))
        a2.set_ylabel("accepted / attempted")
        a2.set_title("by slot", fontsize=10)
    else:
        fig, ax = plt.subplots(figsize=(8, 5))
        if name in ("energy", "rmsd"):
            kind = d["kind"]
            for (s, c, y), colour in zip(zip(d[kind], d["cycle"], d[name]), _colours(len(d[kind]))):
                if kind == "template":
                    ax.scatter(c, y, s=6, color=colour, label=f"template {s}")
                else:
                    ax.plot(c, y, lw=0.8, color=colour, label=f"slot {s}")
            if kind == "slot" and d["skip"]:
                ax.axvspan(0, d["skip"] + 0.5, color="0.85", zorder=0,
                           label=f"first {d['skip']} cycles (left out of the RMSF)")
            ax.set_xlabel("cycle of collection" if kind == "template" else "cycle")
            ax.set_ylabel("energy" if name == "energy" else f"CA-RMSD to {d['reference']} ({ANGSTROM})")
            ax.legend(fontsize=7, ncol=2)
        elif name == "exchange":
            ax.bar(d["pair"], np.nan_to_num(d["ratio"]))
            ax.set_xlabel("slot pair i, i+1 (1 = coldest)")
            ax.xaxis.set_major_locator(MaxNLocator(integer=True))
            ax.set_ylabel("accepted / attempted exchanges")
        elif name == "funnel":
            kind = d["kind"]
            ids = sorted(set(int(v) for v in d[kind]))
            for s, colour in zip(ids, _colours(len(ids))):
                on = d[kind] == s
                ax.scatter(d["rmsd"][on], d["energy"][on], s=4, color=colour, label=f"{kind} {s}")
            ax.set_xlabel(f"CA-RMSD to {d['reference']} ({ANGSTROM})")
            ax.set_ylabel("energy")
            ax.legend(fontsize=7, ncol=2, markerscale=3)
        elif name == "rmsf":
            ax.plot(d["residue"], d["rmsf"])
            ax.set_xlabel("residue")
            ax.set_ylabel(f"RMSF of slot 1 ({ANGSTROM})")
        elif name.startswith("bins_"):
            w = d["width"]
            if np.isfinite(w) and w > 0:
                x, bar = d["rmsd"], 0.4 * w
                ax.set_xlabel(f"CA-RMSD to the reference structure ({ANGSTROM}), bins of {w:g} {ANGSTROM}")
            else:
                x, bar = d["bin"], 0.4
                ax.set_xlabel("RMSD bin (in.dd gives no bin width)")
            ax.bar(x - bar / 2, d["examined"], bar, label="examined")
            ax.bar(x + bar / 2, d["kept"], bar, label="kept")
            ax.set_ylabel("decoys")
            ax.legend()
    fig.suptitle(title(name, d), fontsize=11)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def make_figures(run, out_dir, reference=None, skip=None, force=False, report=print):
    """Writes every figure the run's files allow; returns {name: (path, data)}. out_dir is made
    ready as outdir.prepare does (files of an earlier plot refused unless force)."""
    data = figure_data(run, reference, skip)
    if not run.template_mode and "rmsf" not in data and run.written_slots:
        skip = selection.skip_cycles(run, skip)
        report(f"rmsf.png, best_model.pdb: not written, slot 1 holds fewer than 2 frames after cycle {skip} "
               "(--skip-cycles)")
    outdir.prepare(out_dir, "plot", force, report)
    made = {}
    for name, d in data.items():
        path = os.path.join(out_dir, f"{name}.png")
        draw(name, d, path)
        made[name] = (path, d)
    if "rmsf" in made:
        t = run.trajectory(1)
        best = int(np.nanargmin(t.energy))
        d = made["rmsf"][1]
        b = np.minimum(8.0 * math.pi ** 2 / 3.0 * d["rmsf"] ** 2, 999.99)
        write_single_pdb(os.path.join(out_dir, "best_model.pdb"), run.sequence.names, t.xyz[best],
                         remarks=[f"LOWEST-ENERGY FRAME OF SLOT 1: CYCLE {t.ncycle_real[best]} ENERGY {t.energy[best]:.1f}",
                                  f"B-FACTORS: 8 PI^2/3 RMSF^2 OF SLOT 1, CYCLES {d['first']}-{d['last']}"],
                         bfactors=b, residues=run.residue_map)
    return made


def run(args):
    r = read_results(args.run_dir)
    ref = load_reference(args.reference, r)
    made = make_figures(r, args.out_dir, ref, args.skip_cycles, args.force)
    for name, (path, _) in made.items():
        print(path)
    return 0
