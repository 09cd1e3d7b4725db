"""torvel-kit cluster: the cold slots' frames (in template mode the templates' kept decoys)
clustered by pairwise CA-RMSD (average linkage, cut at a distance); the medoid of each of the
largest clusters is written as a PDB file with its cluster's size and mean energy (and, with a
reference, its RMSD and TM-score), the best model carries the coldest slot's per-residue
fluctuation as B-factors, and a ranked summary is written as summary.tsv and printed. The first
cycles (by default the first half) are left out: the drift from the start is no sample."""

import math
import os
from dataclasses import dataclass

import numpy as np

from torvel_kit import outdir, selection
from torvel_kit.cli import UsageError
from torvel_kit.geometry import pairwise_rmsd, rmsd, rmsf, tm_gdt
from torvel_kit.reader import read_results
from torvel_kit.structure import load_reference, print_numbering, write_single_pdb


def add_arguments(p):
    p.add_argument("run_dir", metavar="RUN_DIR", help="directory of a torvel run")
    p.add_argument("out_dir", metavar="OUT_DIR", help="directory for the models and summary.tsv (created)")
    p.add_argument("--reference", metavar="FILE", help="reference structure (PDB/mmCIF, or init.dat)")
    p.add_argument("--slots", default=None, metavar="K,K,..", help="normal mode: slots to cluster (default: "
                   "the coldest quarter of the written slots, at least slot 1)")
    p.add_argument("--templates", default=None, metavar="K,K,..", help="template mode: templates whose kept "
                   "decoys to cluster (default: every template)")
    p.add_argument("--cutoff", type=float, default=None, metavar="A", help="RMSD at which clusters are "
                   "cut (default: 1 Angstrom plus 0.5 per 25 residues, at most 6)")
    p.add_argument("--models", type=int, default=5, metavar="N", help="number of models to write (default 5)")
    p.add_argument("--max-frames", type=int, default=2000, metavar="N", help="cluster at most N frames, "
                   "taken evenly over the selection (default 2000)")
    selection.add_skip_argument(p)
    outdir.add_force_argument(p, "cluster")


def default_cutoff(length):
    return min(6.0, 1.0 + 0.5 * length / 25.0)


def cluster_matrix(D, cutoff):
    """Average-linkage clusters of a distance matrix cut at `cutoff`: a list of member-index
    arrays, largest first, each with its medoid (the member of smallest summed distance to the
    others) first."""
    from scipy.cluster.hierarchy import fcluster, linkage
    from scipy.spatial.distance import squareform
    F = len(D)
    if F == 0:
        return []
    if F == 1:
        return [np.array([0])]
    labels = fcluster(linkage(squareform(D, checks=False), method="average"), t=cutoff, criterion="distance")
    clusters = []
    for lab in np.unique(labels):
        members = np.flatnonzero(labels == lab)
        sub = D[np.ix_(members, members)]
        medoid = members[np.argmin(sub.sum(axis=1))]
        clusters.append(np.concatenate([[medoid], members[members != medoid]]))
    clusters.sort(key=lambda m: (-len(m), m[0]))
    return clusters


def select_frames(run, slots, skip_cycles, max_frames, templates=None):
    fr = run.frames(slots, templates)
    keep = fr["cycle"] > skip_cycles
    idx = np.flatnonzero(keep)
    if len(idx) > max_frames:
        idx = idx[np.linspace(0, len(idx) - 1, max_frames).round().astype(int)]
    return {k: v[idx] for k, v in fr.items()}


def _numbers(text, option):
    try:
        return sorted({int(v) for v in text.split(",")})
    except ValueError:
        raise UsageError(f"{option}: expected numbers separated by commas, found '{text}'") from None


def chosen_series(r, slots, templates):
    """(slots, templates) to cluster; the option of the other mode is an error pointing to the right one."""
    if r.template_mode:
        have = r.templates
        if slots:
            raise UsageError("--slots: a template-mode run keeps its decoys per template, not per slot: choose "
                             f"them with --templates K,.. (templates: {', '.join(map(str, have))})")
        chosen = _numbers(templates, "--templates") if templates else have
        bad = [k for k in chosen if k not in have]
        if bad:
            raise UsageError(f"--templates: template {bad[0]} has no decoys (templates: {', '.join(map(str, have))})")
        return None, chosen
    written = r.written_slots
    if templates:
        raise UsageError(f"--templates: {r.dir} is a normal-mode run, without templates: choose slots with "
                         f"--slots K,.. (written slots: {', '.join(map(str, written))})")
    if slots:
        chosen = _numbers(slots, "--slots")
        bad = [s for s in chosen if s not in written]
        if bad:
            raise UsageError(f"--slots: slot {bad[0]} has no trajectory (written slots: {', '.join(map(str, written))})")
        return chosen, None
    return default_slots(written), None


def default_slots(written):
    """The slots clustered unless chosen: the coldest quarter of the written slots, at least one."""
    return written[:max(1, len(written) // 4)]


def cold_fluctuation(run, skip_cycles):
    """Per-residue fluctuation (Angstrom) of the coldest slot over its frames after the first
    skip_cycles cycles; zeros when fewer than two frames are left. None in template mode: a
    template's kept decoys are a selection, not a thermal sample."""
    if run.template_mode:
        return None
    cold = run.trajectory(1)
    cold = cold.xyz[cold.ncycle_real > skip_cycles] if len(cold.xyz) else cold.xyz
    return rmsf(cold)[0] if len(cold) > 1 else np.zeros(run.length)


@dataclass
class Models:
    """The best models of a clustering: per model (largest cluster first) a row of the summary's
    values (and the medoid's GDT-TS besides) and the medoid's coordinates; the coldest slot's
    fluctuation after the skipped cycles (None in template mode), which model 1 carries as
    B-factors. `series` is "slot" or "template", what the frames were chosen by."""
    frames: int
    series: str
    chosen: list
    skip: int
    cutoff: float
    clusters: int
    rows: list
    xyz: list
    fluctuation: np.ndarray
    tasks: list = None    # a campaign's tasks whose frames were pooled (rows then carry medoid_task)


def best_models(run, slots, reference=None, cutoff=None, skip_cycles=0, max_frames=2000, models=5,
                templates=None):
    """Clusters the frames of the given slots (or templates' kept decoys) after the first
    skip_cycles cycles (at most max_frames, taken evenly) and returns the medoids of the `models`
    largest clusters; with a reference of at least 3 matched residues each medoid's RMSD, TM-score
    and GDT-TS to it."""
    cutoff = cutoff if cutoff is not None else default_cutoff(run.length)
    fr = select_frames(run, slots, skip_cycles, max_frames, templates)
    F = len(fr["energy"])
    if F == 0:
        last = int(run.frames(slots, templates)["cycle"].max())
        raise UsageError(f"no frames left to cluster: --skip-cycles {skip_cycles} leaves out every cycle of the "
                         f"run (its frames are of cycles up to {last})")
    series = "template" if run.template_mode else "slot"
    return models_from_frames(fr, series, list(templates if run.template_mode else slots), reference, cutoff,
                              skip_cycles, models, cold_fluctuation(run, skip_cycles))


def models_from_frames(fr, series, chosen, reference, cutoff, skip_cycles, models, fluctuation, tasks=None):
    """The clustering of the frames fr (run.frames' columns, and "task" when they are pooled from
    several runs) as Models; see best_models."""
    F = len(fr["energy"])
    D = pairwise_rmsd(fr["xyz"])
    clusters = cluster_matrix(D, cutoff)
    rows, xyz_list = [], []
    for rank, members in enumerate(clusters[:models], start=1):
        m = members[0]
        xyz = fr["xyz"][m]
        spread = float(D[m, members].mean()) if len(members) > 1 else 0.0
        row = {"rank": rank, "file": f"model{rank}.pdb", "size": len(members), "fraction": len(members) / F,
               "mean_energy": float(fr["energy"][members].mean()), "min_energy": float(fr["energy"][members].min()),
               f"medoid_{series}": int(fr[series][m]), "medoid_cycle": int(fr["cycle"][m]),
               "medoid_energy": float(fr["energy"][m]), "spread": spread,
               "rmsd": float("nan"), "tm": float("nan"), "gdt_ts": float("nan")}
        if "task" in fr:
            row["medoid_task"] = str(fr["task"][m])
        if reference is not None and reference.matched >= 3:
            model = xyz[reference.run_index][None]
            row["rmsd"] = float(rmsd(model, reference.xyz)[0])
            tm, gdt = tm_gdt(model, reference.xyz, reference.n_residues)
            row["tm"], row["gdt_ts"] = float(tm[0]), float(gdt[0])
        rows.append(row)
        xyz_list.append(xyz)
    return Models(frames=F, series=series, chosen=chosen, skip=skip_cycles, cutoff=cutoff, clusters=len(clusters),
                  rows=rows, xyz=xyz_list, fluctuation=fluctuation, tasks=tasks)


def summary_columns(series):
    return ["rank", "file", "size", "fraction", "mean_energy", "min_energy", f"medoid_{series}",
            "medoid_cycle", "medoid_energy", "spread", "rmsd", "tm"]


def write_models(out_dir, run, result, reference=None):
    """model1.pdb .. modelN.pdb with their REMARK lines (model 1 with the fluctuation as
    B-factors) and summary.tsv, in out_dir (created)."""
    os.makedirs(out_dir, exist_ok=True)
    bfac = None
    if result.fluctuation is not None:
        bfac = np.minimum(8.0 * math.pi ** 2 / 3.0 * result.fluctuation ** 2, 999.99)
    F = result.frames
    series = result.series
    for row, xyz in zip(result.rows, result.xyz):
        rank = row["rank"]
        task = f"TASK {row['medoid_task']} " if "medoid_task" in row else ""
        remarks = [f"CLUSTER RANK {rank} SIZE {row['size']} OF {F} FRAMES, CUTOFF {result.cutoff:.2f} A",
                   f"MEAN ENERGY {row['mean_energy']:.1f} MEDOID {task}{series.upper()} {row[f'medoid_{series}']} "
                   f"CYCLE {row['medoid_cycle']} ENERGY {row['medoid_energy']:.1f}"]
        if reference is not None and not math.isnan(row["rmsd"]):
            remarks.append(f"REFERENCE RMSD {row['rmsd']:.3f} TM-SCORE {row['tm']:.4f} OVER {reference.matched} RESIDUES")
        if rank == 1 and bfac is not None:
            remarks.append(f"B-FACTORS: 8 PI^2/3 RMSF^2 OF THE COLDEST SLOT AFTER CYCLE {result.skip}")
        write_single_pdb(os.path.join(out_dir, row["file"]), run.sequence.names, xyz, remarks=remarks,
                         bfactors=bfac if rank == 1 else None, residues=run.residue_map)

    def cell(v):
        return f"{v:.4f}" if isinstance(v, float) else str(v)

    header = summary_columns(series) + (["medoid_task"] if result.tasks else [])
    with open(os.path.join(out_dir, "summary.tsv"), "w") as f:
        f.write("\t".join(header) + "\n")
        for row in result.rows:
            f.write("\t".join("" if isinstance(row[h], float) and math.isnan(row[h]) else cell(row[h])
                              for h in header) + "\n")


def run(args):
    r = read_results(args.run_dir)
    slots, templates = chosen_series(r, args.slots, args.templates)
    if args.models < 1 or args.max_frames < 2:
        raise UsageError("--models must be at least 1 and --max-frames at least 2")
    skip = selection.skip_cycles(r, args.skip_cycles)
    ref = load_reference(args.reference, r)
    result = best_models(r, slots, ref, args.cutoff, skip, args.max_frames, args.models, templates)
    outdir.prepare(args.out_dir, "cluster", args.force)
    write_models(args.out_dir, r, result, ref)
    series, chosen = result.series, result.chosen
    after = f" after cycle {skip} (--skip-cycles)" if skip else ""
    print(f"{result.frames} frames of {series}{'s' if len(chosen) > 1 else ''} {', '.join(map(str, chosen))}{after}: "
          f"{result.clusters} clusters at {result.cutoff:.2f} Å; largest first:")
    for row in result.rows:
        extra = "" if math.isnan(row["rmsd"]) else f"  RMSD {row['rmsd']:.2f} Å  TM {row['tm']:.3f}"
        print(f"  {row['file']}: {row['size']:5d} frames ({100 * row['fraction']:.0f}%), mean energy "
              f"{row['mean_energy']:.1f}, medoid cycle {row['medoid_cycle']} {series} {row[f'medoid_{series}']}{extra}")
    print_numbering(r.residue_map)
    return 0
