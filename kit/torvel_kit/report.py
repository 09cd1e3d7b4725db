"""torvel-kit report: one page on a run, OUT/report.html, that opens from disk with no network: the
run's inputs and settings, the best models of clustering the cold frames (with a reference their
RMSD, TM-score and GDT-TS), an interactive 3D view of the models coloured by per-residue
fluctuation with the reference superposed, a contact map of the best model against the reference,
and the figures of `torvel-kit plot`. Beside the page: models/ (cluster's model PDB files and
summary.tsv) and plots/ (plot's PNG files), which the page also carries inside itself.

The 3D viewer is the minified build of the 3dmol package (kit/web, installed by scripts/setup.sh
with npm ci), inlined into the page with its licence."""

import base64
import html
import json
import math
import os
import sys

import numpy as np

from torvel_kit import __version__, atomic, cluster, outdir, plot
from torvel_kit.cli import UsageError
from torvel_kit.geometry import apply, kabsch
from torvel_kit.reader import Run
from torvel_kit.structure import ExportError, load_reference, pdb_atom_lines

# The viewer package as npm ci installs it from kit/web/package-lock.json.
VIEWER_PACKAGE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                              "web", "node_modules", "3dmol")
VIEWER_BUILD = os.path.join("build", "3Dmol-min.js")

# Two residues are in contact when their C-alpha atoms are closer than this (Angstrom) and at
# least CONTACT_SEPARATION apart in the chain (nearer pairs are close in every conformation).
CONTACT_CUTOFF = 8.0
CONTACT_SEPARATION = 3

SECONDARY = {2: "H", 4: "E"}     # seq.stru codes; everything else is coil


def add_arguments(p):
    p.add_argument("run_dir", metavar="RUN_DIR", help="directory of a torvel run")
    p.add_argument("out_dir", metavar="OUT", help="directory for report.html, models/ and plots/ (created)")
    p.add_argument("--reference", metavar="FILE", help="reference structure (PDB/mmCIF, or init.dat): "
                   "adds RMSD, TM-score and GDT-TS, the reference in the 3D view and the contact comparison")
    p.add_argument("--burn-in", type=int, default=None, metavar="N", help="leave out the frames of the "
                   "first N cycles from clustering and from the fluctuation (default: a quarter of the "
                   "cycles of slot 1; 0 in template mode)")
    p.add_argument("--models", type=int, default=5, metavar="N", help="number of models (default 5)")
    p.add_argument("--force", action="store_true", help="write into an OUT that holds an earlier report: its "
                   "models and figures are removed first (only those)")


# ----------------------------------------------------------------------------------------------
# What the page shows, as plain values


def default_burn_in(run):
    """A quarter of the cycles slot 1 has written; 0 in template mode, whose kept decoys are a
    selection made over the whole run, and 0 without frames."""
    if run.template_mode or 1 not in run.written_slots:
        return 0
    cycles = run.trajectory(1).ncycle_real
    return int(cycles.max()) // 4 if len(cycles) else 0


def settings(run):
    """(label, text) rows of the run's inputs, in.dd's main values and what out.d says of the run."""
    p = run.params
    rows = [("Target", run.target), ("Length", f"{run.length} residues")]
    if run.template_mode:
        rows.append(("Mode", f"template mode (initialinput {p.initialinput}), templates {p.tfirst}..{p.tlast}"))
    else:
        rows.append(("Mode", "replica exchange from init.dat"))
    runs = f" x {p.iter} runs" if p.iter != 1 else ""
    temperatures = f"{p.t_min:g} .. {p.t_max:g}"
    if run.has_report and len(run.report.temperature):
        t = run.report.temperature
        temperatures = f"{t[0]:g} .. {t[-1]:g} (in.dd: {p.t_min:g} .. {p.t_max:g}, adjusted for the chain length)"
    rows += [("Cycles", f"{p.ncycle}{runs}"), ("Sweeps per slot and cycle", str(p.n_swap)),
             ("Slots", str(p.n_rep)), ("Temperatures", temperatures),
             ("Seed", str(p.random_seed)), ("Budget", f"{p.hour_max:g} processor hours")]
    if run.has_report:
        rep = run.report
        hours = sum(rep.hours_real) if rep.hours_real else float("nan")
        if not math.isnan(hours):
            rows.append(("Processor time used", f"{hours * 3600:.1f} s ({hours:.4f} h)"))
        if rep.ncycle_max >= 0:
            last = " (last template)" if run.template_mode else ""
            rows.append(("Cycles completed", f"{rep.ncycle_real} of {rep.ncycle_max}{last}"))
        if not math.isnan(rep.e_min):
            rows.append(("Lowest energy", f"{rep.e_min:g}"))
        if rep.n_rep and rep.n_rep != p.n_rep:
            rows.append(("Slots run", f"{rep.n_rep} (adjusted for the chain length)"))
    written = run.written_slots
    if written:
        # in template mode trajectory k holds the decoys kept for the k-th template index
        counts = ", ".join(f"{s}: {len(run.trajectory(s))}" for s in written)
        rows.append(("Decoys kept per template" if run.template_mode else "Frames written per slot", counts))
    return rows


def run_state(run):
    """A note on a run that has not finished, or None."""
    if not run.has_report:
        return "out.d is not written yet: the run has not finished (no processor time or cycles completed)."
    if not run.report.complete:
        return "out.d has no ending line: the run is still going or was stopped; its tables may be partial."
    return None


def secondary_structure(codes):
    return "".join(SECONDARY.get(int(c), "-") for c in codes)


def contact_matrix(xyz, numbers=None, cutoff=CONTACT_CUTOFF, separation=CONTACT_SEPARATION):
    """Symmetric boolean matrix of C-alpha contacts of one structure (n, 3); the separation in
    the chain is counted on the residue numbers when given (a reference with gaps)."""
    xyz = np.asarray(xyz, dtype=float)
    d = np.linalg.norm(xyz[:, None, :] - xyz[None, :, :], axis=-1)
    k = np.arange(len(xyz)) if numbers is None else np.asarray(numbers)
    return (d < cutoff) & (np.abs(k[:, None] - k[None, :]) >= separation)


def contact_comparison(model_xyz, reference=None):
    """Contacts of the best model over the run's residues and, with a reference, the reference's
    contacts among the matched residues in the run's numbering; counts are over pairs i < j."""
    L = len(model_xyz)
    model = contact_matrix(model_xyz)
    out = {"length": L, "model": model, "reference": None}
    upper = np.triu(np.ones((L, L), dtype=bool), 1)
    out["n_model"] = int((model & upper).sum())
    if reference is not None and reference.matched >= 3:
        ref = np.zeros((L, L), dtype=bool)
        idx = reference.run_index
        ref[np.ix_(idx, idx)] = contact_matrix(reference.xyz, idx)
        out["reference"] = ref
        out["n_reference"] = int((ref & upper).sum())
        out["n_shared"] = int((ref & model & upper).sum())
    return out


def superposition_onto(xyz_list, reference):
    """Rotation and translation of each model (n, 3) that the 3D view applies: onto the reference's
    matched residues when there is one, else onto model 1."""
    if not xyz_list:
        return []
    if reference is not None and reference.matched >= 3:
        idx, target = reference.run_index, reference.xyz
    else:
        idx, target = np.arange(len(xyz_list[0])), xyz_list[0]
    R, t = kabsch(np.stack([x[idx] for x in xyz_list]), target)
    return list(zip(R, t))


def _coordinate(v):
    s = f"{v:8.3f}"
    if len(s) > 8:
        raise ExportError(f"coordinate {v:.3f} of a superposed model does not fit the 8 columns of a PDB record")
    return s


def move_pdb_text(text, R, t):
    """The PDB text with the coordinates of every ATOM and HETATM record moved by R p + t."""
    out = []
    for line in text.splitlines():
        if line.startswith(("ATOM  ", "HETATM")) and len(line) >= 54:
            try:
                p = np.array([float(line[30:38]), float(line[38:46]), float(line[46:54])])
            except ValueError:
                out.append(line)
                continue
            q = apply(R[None], t[None], p[None, None])[0, 0]
            line = line[:30] + "".join(_coordinate(v) for v in q) + line[54:]
        out.append(line)
    return "\n".join(out) + "\n"


def atom_names(text):
    return {line[12:16].strip() for line in text.splitlines() if line.startswith(("ATOM  ", "HETATM"))}


def is_trace(text):
    """True when the model has no atom other than C-alpha atoms."""
    return atom_names(text) <= {"CA"}


def with_trace_bonds(text):
    """A C-alpha trace with CONECT records joining each C-alpha to the next of its chain: lattice
    bonds reach 4.4 Angstrom, longer than the viewer's own guess of a C-alpha to C-alpha bond, so
    the trace is drawn from these records."""
    atoms = []
    for line in text.splitlines():
        if line.startswith(("ATOM  ", "HETATM")):
            try:
                atoms.append((int(line[6:11]), line[21]))
            except ValueError:
                return text
    bonds = [f"CONECT{a:5d}{b:5d}" for (a, ca), (b, cb) in zip(atoms, atoms[1:]) if ca == cb]
    lines = [ln for ln in text.splitlines() if ln.strip() != "END"]
    return "\n".join(lines + bonds + ["END"]) + "\n"


def reference_pdb_text(run, reference):
    """The reference's matched C-alpha atoms, numbered as the run's residues."""
    names = [run.sequence.names[i] for i in reference.run_index]
    lines = pdb_atom_lines(names, reference.xyz, numbers=reference.run_index + 1)
    return with_trace_bonds("\n".join(lines + ["TER", "END"]) + "\n")


def viewer_bundle(package=VIEWER_PACKAGE):
    """(script, [(package, licence text)]) of the viewer package, or (None, []) when it is not
    installed. The licences are the package's own and those of the packages its build carries."""
    path = os.path.join(package, VIEWER_BUILD)
    if not os.path.isfile(path):
        return None, []
    with open(path, encoding="utf-8") as f:
        script = f.read()

    def package_json(where):
        try:
            with open(os.path.join(where, "package.json"), encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    meta = package_json(package)
    modules = os.path.dirname(package)
    places = [package] + [os.path.join(modules, d) for d in sorted(meta.get("dependencies", {}))]
    licences = []
    for where in places:
        info = package_json(where)
        name = f"{info.get('name', os.path.basename(where))} {info.get('version', '')}".strip()
        for candidate in ("LICENSE", "LICENSE.txt", "LICENSE.md", "license"):
            p = os.path.join(where, candidate)
            if os.path.isfile(p):
                with open(p, encoding="utf-8", errors="replace") as f:
                    licences.append((name, f.read()))
                break
    return script, licences


# The page's order of the figures; any other (template mode's bins_K) follows by name.
FIGURE_ORDER = ["energy", "rmsd", "funnel", "rmsf", "acceptance", "exchange"]


def figure_list(run, out_dir, reference, force=False):
    """Runs torvel-kit plot's figures into out_dir; returns [(name, png path)] in a fixed order."""
    made = plot.make_figures(run, out_dir, reference, force=force)
    names = [n for n in FIGURE_ORDER if n in made] + sorted(n for n in made if n not in FIGURE_ORDER)
    return [(n, made[n][0]) for n in names]


def figures_in(plots_dir):
    """[(name, png path)] of the figures a plot folder holds, in the page's order."""
    made = sorted(n[:-4] for n in os.listdir(plots_dir) if n.endswith(".png")) if os.path.isdir(plots_dir) else []
    names = [n for n in FIGURE_ORDER if n in made] + [n for n in made if n not in FIGURE_ORDER]
    return [(n, os.path.join(plots_dir, n + ".png")) for n in names]


FIGURE_CAPTIONS = {
    "energy": "Energy per cycle of every written slot.",
    "rmsd": "C-alpha RMSD to the reference per cycle of every written slot.",
    "funnel": "Energy against RMSD to the reference, every frame, coloured by slot.",
    "rmsf": "Per-residue fluctuation of slot 1 over all its frames (the 3D view uses the frames after the burn-in).",
    "acceptance": "Accepted / attempted moves per move type and per slot (out.d).",
    "exchange": "Accepted / attempted exchanges of neighbouring slots (out.d).",
}


def missing_figure_notes(run):
    """What the figures lack for want of the run's files."""
    notes = []
    if not run.written_slots:
        notes.append("no energy, RMSD, funnel or fluctuation figures: the run has no trajectory frames yet")
    if not run.has_report:
        notes.append("no acceptance or exchange figures: out.d is not written yet")
    return notes


# ----------------------------------------------------------------------------------------------
# The page


def _e(text):
    return html.escape(str(text), quote=True)


def _num(row, column, fmt):
    """A table cell of row[column], holding the value exactly (data-value) and shown as fmt."""
    v = row[column]
    if v is None or (isinstance(v, float) and math.isnan(v)):
        return f'<td class="n" data-column="{column}" data-value="">-</td>'
    return f'<td class="n" data-column="{column}" data-value="{_e(repr(v))}">{_e(format(v, fmt))}</td>'


def _json_script(element_id, value):
    """A JSON data block; '<' is escaped so no text in it can close the element."""
    text = json.dumps(value, separators=(",", ":")).replace("<", "\\u003c")
    return f'<script type="application/json" id="{element_id}">{text}</script>'


def _inline_script(script):
    # A script element ends at the first "</script"; in the library's strings and regular
    # expressions "<\/" reads as "</".
    return "<script>" + script.replace("</script", "<\\/script").replace("</SCRIPT", "<\\/SCRIPT") + "</script>"


def settings_html(run):
    rows = "".join(f"<tr><th>{_e(k)}</th><td>{_e(v)}</td></tr>" for k, v in settings(run))
    seq = run.sequence.one_letter
    ss = secondary_structure(run.sequence.sec)
    blocks = []
    for a in range(0, len(seq), 50):
        blocks.append(f"{a + 1:>5d} {seq[a:a + 50]}\n      {ss[a:a + 50]}")
    return (f'<table class="settings">{rows}</table>\n'
            f'<h3>Sequence and secondary structure</h3>\n'
            f'<p class="small">From seq.stru: H helix, E strand, - coil.</p>\n'
            f'<pre class="sequence">{_e(chr(10).join(blocks))}</pre>')


def models_html(result, reference, burn_in):
    with_ref = reference is not None and reference.matched >= 3
    head = ("<tr><th>Model</th><th>Cluster size</th><th>Share</th><th>Mean energy</th><th>Medoid energy</th>"
            f"<th>{result.series.capitalize()}</th><th>Cycle</th><th>Spread (&#8491;)</th>")
    if with_ref:
        head += "<th>RMSD (&#8491;)</th><th>TM-score</th><th>GDT-TS</th>"
    if result.tasks:
        head += "<th>Task</th>"
    head += "</tr>"
    body = []
    for row in result.rows:
        columns = [("size", "d"), ("fraction", ".0%"), ("mean_energy", ".1f"), ("medoid_energy", ".1f"),
                   (f"medoid_{result.series}", "d"), ("medoid_cycle", "d"), ("spread", ".2f")]
        if with_ref:
            columns += [("rmsd", ".2f"), ("tm", ".3f"), ("gdt_ts", ".3f")]
        cells = [f'<td><a href="models/{_e(row["file"])}">model {row["rank"]}</a></td>']
        cells += [_num(row, c, fmt) for c, fmt in columns]
        if result.tasks:
            cells.append(f'<td data-column="medoid_task">{_e(row["medoid_task"])}</td>')
        body.append(f'<tr data-rank="{row["rank"]}">' + "".join(cells) + "</tr>")
    chosen = ", ".join(map(str, result.chosen))
    what = "decoys of template" if result.series == "template" else "frames of slot"
    text = (f"{result.frames} {what}{'s' if len(result.chosen) > 1 else ''} {chosen} after the burn-in "
            f"of {burn_in} cycles, clustered by C-alpha RMSD (average linkage cut at {result.cutoff:.2f} &#8491;): "
            f"{result.clusters} cluster{'s' if result.clusters != 1 else ''}; the medoid of each of the largest "
            f"is a model. Spread: mean RMSD of a cluster's members to its medoid.")
    if result.tasks:
        text = (f"Pooled over the {len(result.tasks)} tasks of the campaign ({_e(', '.join(result.tasks))}): " +
                text.replace(f" after the burn-in of {burn_in} cycles", " after each task's burn-in"))
    if with_ref:
        text += (f" RMSD, TM-score and GDT-TS against {_e(reference.source)} over {reference.matched} matched "
                 f"residues (TM-score and GDT-TS normalised by its {reference.n_residues} residues).")
    return (f'<p class="small">{text}</p>\n<table id="models" class="models">{head}{"".join(body)}</table>')


def contact_svg(cc, size=420):
    """The contact map as inline SVG: the best model above the diagonal, the reference below it;
    a contact both have is dark, one only the model has orange, one only the reference has blue."""
    L = cc["length"]
    model, ref = cc["model"], cc["reference"]
    cell = size / max(L, 1)
    pad = 28
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" id="contact-map" width="{size + pad + 4}" '
             f'height="{size + pad + 4}" viewBox="0 0 {size + pad + 4} {size + pad + 4}">',
             f'<rect x="{pad}" y="{pad}" width="{size}" height="{size}" fill="#fafafa" stroke="#999"/>',
             f'<line x1="{pad}" y1="{pad}" x2="{pad + size}" y2="{pad + size}" stroke="#ccc"/>']
    step = 10 if L <= 150 else 50
    for k in range(step, L + 1, step):
        c = pad + (k - 0.5) * cell
        parts.append(f'<text x="{c:.1f}" y="{pad - 6}" font-size="9" text-anchor="middle">{k}</text>')
        parts.append(f'<text x="{pad - 4}" y="{c + 3:.1f}" font-size="9" text-anchor="end">{k}</text>')

    def rect(i, j, cls):
        return (f'<rect class="{cls}" x="{pad + j * cell:.2f}" y="{pad + i * cell:.2f}" '
                f'width="{cell:.2f}" height="{cell:.2f}"/>')

    for i, j in zip(*np.nonzero(np.triu(model, 1))):
        shared = ref is not None and ref[i, j]
        parts.append(rect(i, j, "both" if shared else "model"))
    if ref is not None:
        for i, j in zip(*np.nonzero(np.triu(ref, 1))):
            parts.append(rect(j, i, "both" if model[i, j] else "reference"))
    parts.append("</svg>")
    return "".join(parts)


def contact_html(cc, reference):
    svg = contact_svg(cc)
    if cc["reference"] is None:
        text = (f"C-alpha contacts (closer than {CONTACT_CUTOFF:g} &#8491;, {CONTACT_SEPARATION} or more residues "
                f"apart) of model 1, above the diagonal: {cc['n_model']}. No reference: nothing to compare with.")
    else:
        share = cc["n_shared"] / cc["n_reference"] if cc["n_reference"] else float("nan")
        text = (f"C-alpha contacts (closer than {CONTACT_CUTOFF:g} &#8491;, {CONTACT_SEPARATION} or more residues "
                f"apart): model 1 above the diagonal ({cc['n_model']}), the reference below it "
                f"({cc['n_reference']}, over its matched residues). <span class=\"key both\"></span> in both "
                f"({cc['n_shared']}, {share:.0%} of the reference's), <span class=\"key model\"></span> model 1 "
                f"only, <span class=\"key reference\"></span> reference only.")
    return f'<p class="small" id="contact-counts">{text}</p>\n{svg}'


def figures_html(figures):
    parts = []
    for name, path in figures:
        with open(path, "rb") as f:
            data = base64.b64encode(f.read()).decode("ascii")
        caption = FIGURE_CAPTIONS.get(name, name.replace("_", " "))
        parts.append(f'<figure><img alt="{_e(name)}" src="data:image/png;base64,{data}">'
                     f'<figcaption>{_e(caption)} (plots/{_e(os.path.basename(path))})</figcaption></figure>')
    return "\n".join(parts)


STYLE = """
body { font-family: sans-serif; margin: 1.5em auto; max-width: 1100px; color: #222; padding: 0 1em; }
h1 { font-size: 1.5em; }
h2 { font-size: 1.2em; border-bottom: 1px solid #ccc; padding-bottom: .2em; margin-top: 1.6em; }
h3 { font-size: 1em; }
table { border-collapse: collapse; font-size: .9em; }
th, td { padding: .2em .6em; border-bottom: 1px solid #e4e4e4; text-align: left; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
table.models th { background: #f2f2f2; }
pre.sequence { font-size: .85em; background: #f7f7f7; padding: .5em; overflow-x: auto; }
.small { font-size: .85em; color: #444; }
.notes { background: #fff6e0; border: 1px solid #e8c97a; padding: .5em 1em; }
#viewer { width: 100%; height: 520px; position: relative; border: 1px solid #ccc; }
#viewer-status { color: #933; }
.controls { margin: .4em 0; font-size: .9em; }
.controls label { margin-right: 1em; }
.legend { display: inline-block; width: 160px; height: 10px; vertical-align: middle;
          background: linear-gradient(to right, #3b4cc0, #c8c8c8, #b40426); }
svg .model { fill: #e8731a; } svg .reference { fill: #2f6db5; } svg .both { fill: #222; }
.key { display: inline-block; width: .8em; height: .8em; }
.key.model { background: #e8731a; } .key.reference { background: #2f6db5; } .key.both { background: #222; }
figure { display: inline-block; margin: .5em; vertical-align: top; max-width: 520px; }
figure img { max-width: 100%; border: 1px solid #eee; }
figcaption { font-size: .8em; color: #444; }
details pre { font-size: .75em; white-space: pre-wrap; }
"""

# The 3D view: one viewer model per cluster model and one for the reference; a C-alpha trace is
# drawn as sticks along its CONECT records, a model with full atoms as a cartoon with optional
# sticks. Colours: per residue (by order in the model's text) the fluctuation on a blue - grey -
# red scale, or one colour per model. body[data-viewer] says when the view is drawn, or why not.
VIEWER_SCRIPT = r"""
(function () {
  "use strict";
  var body = document.body;
  var status = document.getElementById("viewer-status");
  function fail(message) { status.textContent = message; body.setAttribute("data-viewer", "failed"); }
  var data = JSON.parse(document.getElementById("viewer-data").textContent);
  if (typeof $3Dmol === "undefined") { body.setAttribute("data-viewer", "unavailable"); return; }
  var viewer;
  try {
    viewer = $3Dmol.createViewer(document.getElementById("viewer"), { backgroundColor: "white" });
  } catch (e) {
    // Without WebGL the viewer throws a bare value, not an Error with a message.
    fail("The 3D view cannot be drawn in this browser: " +
         (e && e.message ? e.message : "it offers no WebGL (" + String(e) + ")."));
    return;
  }
  if (!viewer) { fail("The 3D view cannot be drawn: this browser offers no WebGL."); return; }

  var STOPS = [[0x3b, 0x4c, 0xc0], [0xc8, 0xc8, 0xc8], [0xb4, 0x04, 0x26]];
  var MODEL_COLOURS = [0xe6194b, 0x3cb44b, 0x4363d8, 0xf58231, 0x911eb4, 0x42d4f4, 0xf032e6, 0x9a6324];
  function ramp(x) {
    var t = Math.max(0, Math.min(1, x)) * (STOPS.length - 1);
    var k = Math.min(Math.floor(t), STOPS.length - 2), f = t - k, c = 0;
    for (var i = 0; i < 3; i++) c = c * 256 + Math.round(STOPS[k][i] + f * (STOPS[k + 1][i] - STOPS[k][i]));
    return c;
  }
  function residueOrdinals(model) {
    var k = -1, last = null;
    model.selectedAtoms({}).forEach(function (a) {
      var key = a.chain + ":" + a.resi + ":" + (a.icode || "");
      if (key !== last) { k++; last = key; }
      a.torvelResidue = k;
    });
  }
  function fluctuation(a) {
    return data.rmsf && a.torvelResidue < data.rmsf.length ? data.rmsf[a.torvelResidue] : null;
  }

  var entries = data.models.map(function (m, i) {
    var model = viewer.addModel(m.pdb, "pdb");
    residueOrdinals(model);
    return { model: model, trace: m.trace, name: m.name, shown: i === 0,
             colour: MODEL_COLOURS[i % MODEL_COLOURS.length] };
  });
  var reference = data.reference ? viewer.addModel(data.reference.pdb, "pdb") : null;
  var state = { colour: data.rmsf ? "rmsf" : "model", sticks: false, reference: !!reference };

  function colourOf(entry) {
    if (state.colour === "model") return function () { return entry.colour; };
    return function (a) {
      var v = fluctuation(a);
      return v === null ? 0x999999 : ramp(v / data.rmsfMax);
    };
  }
  function draw() {
    entries.forEach(function (e) {
      var style = {};
      if (e.shown) {
        var f = colourOf(e);
        if (e.trace) style.stick = { radius: 0.35, colorfunc: f };
        else {
          style.cartoon = { colorfunc: f };
          if (state.sticks) style.stick = { radius: 0.15, colorfunc: f };
        }
      }
      e.model.setStyle({}, style);
    });
    if (reference) {
      reference.setStyle({}, state.reference ? { stick: { radius: 0.2, color: "#7f7f7f", opacity: 0.7 } } : {});
    }
    viewer.render();
  }

  var controls = document.getElementById("viewer-controls");
  function control(html) {
    var span = document.createElement("label");
    span.innerHTML = html;
    controls.appendChild(span);
    return span.querySelector("input, select");
  }
  entries.forEach(function (e) {
    var box = control('<input type="checkbox"> ' + e.name);
    box.checked = e.shown;
    box.addEventListener("change", function () { e.shown = box.checked; draw(); });
  });
  if (reference) {
    var rb = control('<input type="checkbox" checked> reference (grey)');
    rb.addEventListener("change", function () { state.reference = rb.checked; draw(); });
  }
  var select = control('colour <select><option value="rmsf">by fluctuation</option>' +
                       '<option value="model">by model</option></select>');
  select.value = state.colour;
  if (!data.rmsf) select.disabled = true;
  select.addEventListener("change", function () { state.colour = select.value; draw(); });
  var full = entries.some(function (e) { return !e.trace; });
  var sticks = control('<input type="checkbox"> sticks (full-atom models)');
  sticks.disabled = !full;
  sticks.addEventListener("change", function () { state.sticks = sticks.checked; draw(); });

  var label = null;
  viewer.setHoverable({}, true, function (a) {
    if (label) return;
    var v = fluctuation(a);
    label = viewer.addLabel(a.resn + " " + a.resi + (v === null ? "" : ", RMSF " + v.toFixed(2) + " \u00c5"),
                            { position: a, fontSize: 12, backgroundOpacity: 0.8 });
  }, function () {
    if (label) { viewer.removeLabel(label); label = null; }
  });

  draw();
  viewer.zoomTo();
  viewer.render();
  body.setAttribute("data-viewer", "drawn");
})();
"""


def campaign_html(campaign):
    """The campaign's section: what was merged, and one row per task."""
    text, rows = campaign
    head = "".join(f"<th>{_e(k)}</th>" for k, _ in rows[0]) if rows else ""
    body = "".join('<tr class="task">' + "".join(f"<td>{_e(v)}</td>" for _, v in row) + "</tr>" for row in rows)
    return f'<p class="small">{_e(text)}</p>\n<table id="campaign" class="models"><tr>{head}</tr>{body}</table>'


def build_page(run, reference, burn_in, models, notes, result, model_texts, fluctuation, contacts,
               figures, bundle, licences, campaign=None):
    """The whole page as text."""
    title = f"torvel {'campaign' if campaign else 'run'} {run.target}"
    out = ["<!DOCTYPE html>", '<html lang="en"><head><meta charset="utf-8">',
           f"<title>{_e(title)}</title>", f"<style>{STYLE}</style></head>",
           '<body data-viewer="none">', f"<h1>{_e(title)}: {run.length} residues</h1>",
           f'<p class="small">Run directory {_e(os.path.abspath(run.dir))}; written by torvel-kit '
           f'{_e(__version__)}. Reference: {_e(reference.source) if reference is not None else "none"}.</p>']
    if notes:
        out.append('<div class="notes" id="notes"><strong>Not shown:</strong><ul>' +
                   "".join(f"<li>{_e(n)}</li>" for n in notes) + "</ul></div>")

    if campaign:
        out.append("<h2>Campaign</h2>")
        out.append(campaign_html(campaign))
    out.append("<h2>Run</h2>" if not campaign else f"<h2>Run of task {_e(os.path.basename(run.dir))}</h2>")
    out.append(settings_html(run))

    out.append("<h2>Models</h2>")
    if result is not None:
        out.append(models_html(result, reference, burn_in))
    else:
        out.append('<p class="small">No models (see above).</p>')

    out.append('<h2>3D view</h2>')
    if result is not None and bundle is not None:
        view = {"models": [{"name": f"model {row['rank']}", "pdb": text, "trace": is_trace(text)}
                           for row, text in zip(result.rows, model_texts)],
                "reference": None, "rmsf": None, "rmsfMax": 1.0}
        if reference is not None and reference.matched >= 3:
            view["reference"] = {"name": os.path.basename(reference.source),
                                 "pdb": reference_pdb_text(run, reference)}
        if fluctuation is not None:
            view["rmsf"] = [round(float(v), 3) for v in fluctuation]
            view["rmsfMax"] = max(float(np.max(fluctuation)), 1e-6)
        legend = ""
        if fluctuation is not None:
            legend = (f' Colour: per-residue fluctuation (RMSF) of slot 1 after the burn-in, '
                      f'<span class="legend"></span> 0 to {view["rmsfMax"]:.2f} &#8491;.')
        out.append(f'<p class="small">Models superposed on '
                   f'{"the reference" if view["reference"] else "model 1"}; drag to turn, scroll to zoom, '
                   f'point at a residue for its name and fluctuation.{legend}</p>')
        out.append('<div class="controls" id="viewer-controls"></div>')
        out.append('<div id="viewer"></div><p id="viewer-status"></p>')
        out.append(_json_script("viewer-data", view))
        out.append(_inline_script(bundle))
        out.append(f"<script>{VIEWER_SCRIPT}</script>")
    else:
        out.append('<p class="small">No 3D view (see above).</p>')

    out.append("<h2>Contact map</h2>")
    if contacts is not None:
        out.append(contact_html(contacts, reference))
    else:
        out.append('<p class="small">No contact map: no models.</p>')

    out.append("<h2>Figures</h2>")
    out.append(figures_html(figures) if figures else '<p class="small">No figures (see above).</p>')

    out.append("<h2>About this page</h2>")
    about = ('<p class="small">Models: <code>torvel-kit cluster RUN_DIR OUT/models'
             f'{" --reference " + _e(reference.source) if reference is not None else ""} '
             f'--skip-cycles {burn_in} --models {models}</code> writes the same files and numbers; per-frame metrics: '
             '<code>torvel-kit metrics</code>; figures: <code>torvel-kit plot</code>.')
    if licences:
        about += (" The 3D view is drawn by the 3dmol package (BSD-3-Clause licence), inlined into this "
                  "page; its licence and those of the code its build carries follow.</p>")
        about += "".join(f"<details><summary>Licence: {_e(name)}</summary><pre>{_e(text)}</pre></details>"
                         for name, text in licences)
    else:
        about += "</p>"
    out.append(about)
    out.append("</body></html>")
    return "\n".join(out) + "\n"


def write_report(run, out_dir, reference=None, burn_in=None, models=5, model_texts=None,
                 viewer_package=VIEWER_PACKAGE, result=None, figures=None, campaign=None, force=False):
    """Writes out_dir/report.html (and models/, plots/ beside it); returns (path, notes). Every
    part the run's files cannot give is named in the notes, on the page and in the return value.

    model_texts: PDB text per model, in rank order, to draw instead of the cluster models' C-alpha
    traces (full-atom models rebuilt around them); they are moved by the superposition of the
    cluster model's C-alpha atoms.

    result: a clustering made by the caller (cluster.Models), whose model files the caller has
    written to out_dir/models; the page then clusters nothing and writes no model files.
    figures: [(name, png path)] made by the caller (plot.make_figures into out_dir/plots) instead
    of making them here. campaign: (text, [(label, value)] per task) for a page on several runs
    merged, `run` being the one whose settings and figures are shown. An out_dir holding the models
    or figures of an earlier report is refused (UsageError) unless force, which removes those."""
    burn_in = default_burn_in(run) if burn_in is None else burn_in
    notes = []
    state = run_state(run)
    if state:
        notes.append(state)
    if reference is None:
        notes.append("No reference structure was given (--reference): no RMSD, TM-score or GDT-TS, no "
                     "reference in the 3D view or the contact map.")
    elif reference.matched < 3:
        notes.append(f"The reference {reference.source} matches only {reference.matched} of the run's residues: "
                     "no comparison with it.")
    os.makedirs(out_dir, exist_ok=True)

    given = result is not None
    # what cluster takes by default: the coldest slots, or in template mode every template's decoys
    slots, templates = cluster.chosen_series(run, None, None)
    series = f"templates {', '.join(map(str, templates))}" if run.template_mode else \
        f"slots {', '.join(map(str, slots))}"
    if given:
        pass
    elif not len(run.frames(slots, templates)["energy"]):
        notes.append("The run has no trajectory frames yet: no models, 3D view or contact map.")
    elif len(cluster.select_frames(run, slots, burn_in, 2, templates)["energy"]):
        result = cluster.best_models(run, slots, reference, None, burn_in, 2000, models, templates)
    else:
        notes.append(f"No frames of {series} after the burn-in of {burn_in} cycles: no models, 3D view or "
                     "contact map (see --burn-in).")
    fluctuation = None
    texts = []
    contacts = None
    if result is not None:
        models_dir = os.path.join(out_dir, "models")
        if not given:
            outdir.prepare(models_dir, "cluster", force)
            cluster.write_models(models_dir, run, result, reference)
        if model_texts is not None and len(model_texts) != len(result.rows):
            raise ValueError(f"{len(model_texts)} model texts for {len(result.rows)} models")
        if model_texts is None:
            model_texts = []
            for row in result.rows:
                with open(os.path.join(models_dir, row["file"])) as f:
                    model_texts.append(f.read())
        moves = superposition_onto(result.xyz, reference)
        for text, (R, t) in zip(model_texts, moves):
            moved = move_pdb_text(text, R, t)
            texts.append(with_trace_bonds(moved) if is_trace(moved) else moved)
        if run.template_mode:
            notes.append("Template mode: the kept decoys are a selection, not a thermal sample; the 3D view "
                         "is coloured by model, not by fluctuation.")
        elif len(run.trajectory(1)) and (run.trajectory(1).ncycle_real > burn_in).sum() > 1:
            fluctuation = result.fluctuation
        else:
            notes.append(f"Fewer than two frames of slot 1 after the burn-in of {burn_in} cycles: no "
                         "fluctuation; the 3D view is coloured by model.")
        contacts = contact_comparison(result.xyz[0], reference)

    bundle, licences = viewer_bundle(viewer_package)
    if bundle is None and result is not None:
        notes.append(f"No 3D view: the viewer is not installed ({os.path.join(viewer_package, VIEWER_BUILD)} "
                     "is missing; scripts/setup.sh installs it with npm ci in kit/web).")

    if figures is None:
        figures = figure_list(run, os.path.join(out_dir, "plots"), reference, force)
    notes += [f"Figures: {n}." for n in missing_figure_notes(run)]

    page = build_page(run, reference, burn_in, models, notes, result, texts, fluctuation, contacts,
                      figures, bundle, licences, campaign)
    path = os.path.join(out_dir, "report.html")
    atomic.write_text(path, page)
    return path, notes


def run(args):
    if args.models < 1:
        raise UsageError("--models must be at least 1")
    if args.burn_in is not None and args.burn_in < 0:
        raise UsageError(f"--burn-in: expected 0 or more cycles, found {args.burn_in}")
    r = Run(args.run_dir)
    ref = load_reference(args.reference, r)
    path, notes = write_report(r, args.out_dir, ref, args.burn_in, args.models, force=args.force)
    for n in notes:
        if n.startswith("No 3D view"):
            print(f"torvel-kit report: {n}", file=sys.stderr)
    print(path)
    return 0
