"""torvel-kit fold: from a structure or a sequence to ranked all-atom models and a report, in one
command. The steps: prepare (OUT/run), torvel (or a campaign of seeds and templates through the
batch machinery, OUT/campaign), clustering of the cold frames (C-alpha models, OUT/models/ca),
all-atom models rebuilt from the cluster medoids (OUT/models), per-frame metrics (OUT/metrics.tsv),
figures (OUT/plots) and the page (OUT/report.html).

OUT/fold.json records the inputs and, per step, the stamp of what the step was made from; it is
written after a step's files are whole, so a rerun with the same inputs skips what is done and up
to date, lets torvel resume from its checkpoint, and redoes only what is missing or out of date.
Inputs that differ from the recorded ones are refused (unless --force)."""

import contextlib
import hashlib
import io
import json
import os
import shutil
import signal
import subprocess
import sys
from types import SimpleNamespace

import numpy as np

from torvel_kit import atomic, cluster, metrics, plot, prepare, report, selection
from torvel_kit.batch import tasks as T
from torvel_kit.cli import UsageError
from torvel_kit.reader import RunFileError, read_results
from torvel_kit.structure import load_reference

STATE = "fold.json"
STATE_VERSION = 1
RUN, CAMPAIGN, MODELS, CA, PLOTS, METRICS, REPORT = ("run", "campaign", "models", "ca", "plots", "metrics.tsv",
                                                     "report.html")
# What fold writes in OUT: --force removes these (and nothing else) before starting again.
OWN = (RUN, CAMPAIGN, MODELS, PLOTS, METRICS, REPORT, STATE)
# torvel's status when it stopped on SIGTERM or SIGINT after writing its checkpoint; fold exits with it.
STOPPED = T.RESUMABLE
# The run directory's inputs: a change of any of them makes torvel's results out of date.
RUN_INPUTS = ("in.dd", "rmsinp", "seq.stru", "init.dat", "ssdis.dat", "residues.tsv")


def add_arguments(p):
    p.add_argument("input", metavar="INPUT", help="a structure (PDB or mmCIF) or a sequence (FASTA) of the protein")
    p.add_argument("out", metavar="OUT", help="folder for everything the fold writes (created)")
    g = p.add_argument_group("passed to prepare")
    g.add_argument("--chain", metavar="C", help="structure input: the chain (default: the first protein chain)")
    g.add_argument("--start", choices=("native", "extended"), help="structure input: start from its C-alpha "
                   "trace (native, the default) or from an extended chain")
    g.add_argument("--ss", metavar="FILE", help="a secondary-structure prediction (.ss2, .horiz, H/E/C); a "
                   "sequence without it (and without --template) gets the kit's own prediction")
    g.add_argument("--template", metavar="FILE[:ALIGNMENT]", action="append", default=[],
                   help="sequence input: a template structure (repeatable): template mode")
    g.add_argument("--cycles", type=int, metavar="N", help="cycles of the run (default from the chain length)")
    g.add_argument("--hours", type=float, metavar="H", help="processor-time budget in hours")
    g.add_argument("--seed", type=int, metavar="S", help="seed of torvel's random stream")
    g.add_argument("--name", help="target name (at most 10 characters)")
    g.add_argument("--reference", metavar="FILE", help="the native structure: models and frames are measured "
                   "against it (default for a structure input: the input itself); in template mode it is "
                   "also structure 1 of init.dat")
    g.add_argument("--benchmark", action="store_true", help="template mode with --reference: the energy is "
                   "given the native's secondary structure and restraints")
    p.add_argument("--models", type=int, default=5, metavar="N", help="models to write (default 5)")
    p.add_argument("--torvel", metavar="PATH", help="the torvel program (default: this repository's Release "
                   "build, else torvel on the PATH)")
    p.add_argument("--force", action="store_true", help="start again in an OUT that holds a fold of other "
                   "inputs (fold's own files in OUT are removed first)")
    c = p.add_argument_group("campaign: several seeds (and every template) through torvel-kit batch")
    c.add_argument("--campaign", action="store_true", help="run a campaign in OUT/campaign instead of one run")
    c.add_argument("--seeds", type=int, metavar="N", help="seeds per template index (with --campaign)")
    c.add_argument("-j", "--jobs", type=int, default=None, metavar="N", help="tasks at once on this machine "
                   "(default: every core this process may use)")
    c.add_argument("--slurm", action="store_true", help="run the tasks as a Slurm job array (batch slurm "
                   "--wait) instead of on this machine")
    for option, kw in (("--partition", {}), ("--time", {}), ("--account", {}), ("--job-name", {"default": "torvel"}),
                       ("--max-running", {"type": int}), ("--stop-before", {"type": int, "default": 300}),
                       ("--sbatch", {"action": "append", "default": []})):
        c.add_argument(option, help=f"with --slurm: batch slurm's {option}", **kw)


# ----------------------------------------------------------------------------------------------
# Inputs and the record of what was done


def is_fasta(path):
    """True when the file's first line with text starts a FASTA record."""
    try:
        with open(path, errors="replace") as f:
            for line in f:
                if line.strip():
                    return line.lstrip().startswith(">")
    except OSError:
        raise RunFileError(path, 0, "a structure (PDB or mmCIF) or sequence (FASTA) file (cannot be read)") from None
    return False


def file_digest(path):
    h = hashlib.sha256()
    try:
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                h.update(block)
    except OSError as e:
        raise RunFileError(path, 0, f"a readable file ({e.strerror})") from None
    return h.hexdigest()


def _file(path):
    return {"path": os.path.abspath(path), "sha256": file_digest(path)} if path else None


def fingerprint(args):
    """What the fold's results depend on: the input files by content, and the options."""
    templates = []
    for given in args.template:
        tpl, _, aln = given.partition(":")
        templates.append({"template": _file(tpl), "alignment": _file(aln) if aln else None})
    out = {"INPUT": _file(args.input), "--chain": args.chain, "--start": args.start, "--ss": _file(args.ss),
           "--template": templates, "--cycles": args.cycles, "--hours": args.hours, "--seed": args.seed,
           "--name": args.name, "--reference": _file(args.reference), "--benchmark": args.benchmark,
           "--models": args.models, "--campaign": args.campaign, "--seeds": args.seeds}
    return out


def comparable(value):
    """The fingerprint without the files' paths: a file moved or named by another path, with the
    same content, is the same input."""
    if isinstance(value, dict):
        return {k: comparable(v) for k, v in value.items() if k != "path"}
    if isinstance(value, list):
        return [comparable(v) for v in value]
    return value


def _shown(option, value):
    if isinstance(value, dict) and "sha256" in value:
        return f"{value['path']} (content {value['sha256'][:12]})"
    if isinstance(value, list):
        return ", ".join(_shown(option, v.get("template")) for v in value) or "none"
    return "not given" if value is None or value is False else str(value)


def differences(old, new):
    """One phrase per option or file whose recorded value differs from the given one."""
    out = []
    for key in new:
        a, b = old.get(key), new[key]
        if comparable(a) == comparable(b):
            continue
        if isinstance(a, dict) and isinstance(b, dict):
            out.append(f"{key} {b['path']}: other content than {a['path']} had")
        else:
            out.append(f"{key}: {_shown(key, a)} before, {_shown(key, b)} now")
    return out


class State:
    """OUT/fold.json: the inputs of the fold and, per step, the stamp it was made from."""

    def __init__(self, out, inputs, steps=None):
        self.path = os.path.join(out, STATE)
        self.inputs = inputs
        self.steps = steps or {}

    @classmethod
    def load(cls, out):
        path = os.path.join(out, STATE)
        if not os.path.exists(path):
            return None
        try:
            with open(path) as f:
                data = json.load(f)
            if data.get("version") != STATE_VERSION:
                raise ValueError
            return cls(out, data["inputs"], data.get("steps", {}))
        except (ValueError, KeyError, TypeError):
            raise RunFileError(path, 0, f"the record of a fold (version {STATE_VERSION}); --force starts again") from None

    def save(self):
        atomic.write_text(self.path, json.dumps({"version": STATE_VERSION, "inputs": self.inputs,
                                                "steps": self.steps}, indent=1) + "\n")

    def done(self, step, stamp, outputs):
        """True when the step was recorded with this stamp and its outputs are all there."""
        return self.steps.get(step) == stamp and all(os.path.exists(p) for p in outputs)

    def record(self, step, stamp):
        self.steps[step] = stamp
        self.save()

    def forget(self, step):
        if self.steps.pop(step, None) is not None:
            self.save()


@contextlib.contextmanager
def staged_dir(final):
    """A fresh folder beside `final` to write into; renamed over `final` once the block ends
    without an error, so `final` always holds one complete set of files."""
    parent, name = os.path.split(final)
    part = os.path.join(parent, f".{name}.part")
    old = os.path.join(parent, f".{name}.old")
    shutil.rmtree(part, ignore_errors=True)
    os.makedirs(part)
    try:
        yield part
    except BaseException:
        shutil.rmtree(part, ignore_errors=True)
        raise
    shutil.rmtree(old, ignore_errors=True)
    if os.path.exists(final):
        os.rename(final, old)
    os.rename(part, final)
    shutil.rmtree(old, ignore_errors=True)


def stamp_of(*parts):
    """A short digest of the given strings and files ('file:' + path: by content)."""
    h = hashlib.sha256()
    for part in parts:
        if isinstance(part, str) and part.startswith("file:"):
            path = part[5:]
            h.update((os.path.basename(path) + "=" + (file_digest(path) if os.path.exists(path) else "-")).encode())
        else:
            h.update(json.dumps(part, sort_keys=True, default=str).encode())
        h.update(b"\0")
    return h.hexdigest()[:20]


def run_inputs_stamp(run_dir):
    return stamp_of(*(f"file:{os.path.join(run_dir, n)}" for n in RUN_INPUTS))


def run_outputs_stamp(run_dir):
    """out.d (its starting and ending times change with every run) and the sizes of the
    trajectories: what the steps after torvel are made from."""
    sizes = sorted((n, os.path.getsize(os.path.join(run_dir, n))) for n in os.listdir(run_dir)
                   if n.startswith(("trajs", "fort.3", "trajinfo")))
    return stamp_of(f"file:{os.path.join(run_dir, 'out.d')}", sizes)


def say(text):
    print(f"fold: {text}", flush=True)


# ----------------------------------------------------------------------------------------------
# Steps


def check_arguments(args):
    if args.models < 1:
        raise UsageError(f"--models: expected 1 or more, found {args.models}")
    if not os.path.isfile(args.input):
        raise RunFileError(args.input, 0, "a structure (PDB or mmCIF) or sequence (FASTA) file (missing)")
    fasta = is_fasta(args.input)
    if fasta and (args.chain or args.start):
        raise UsageError(f"{'--chain' if args.chain else '--start'} belongs to a structure input; "
                         f"{args.input} is a sequence (FASTA)")
    if not fasta and args.template:
        raise UsageError(f"--template belongs to a sequence input (FASTA); {args.input} is a structure")
    if args.benchmark and not (args.template and args.reference):
        raise UsageError("--benchmark belongs to template mode (--template) with --reference")
    if args.campaign and (args.seeds is None or args.seeds < 1):
        raise UsageError("--campaign needs --seeds N (N of 1 or more)")
    if args.seeds is not None and not args.campaign:
        raise UsageError("--seeds belongs to --campaign")
    if args.slurm and not args.campaign:
        raise UsageError("--slurm belongs to --campaign")
    if args.jobs is not None and args.jobs < 1:
        raise UsageError(f"-j: expected a positive number of tasks, found {args.jobs}")
    return fasta


def prepare_args(args, fasta, run_dir):
    """The arguments of torvel-kit prepare for the fold's run directory."""
    return SimpleNamespace(
        out_dir=run_dir, pdb=None if fasta else args.input, fasta=args.input if fasta else None,
        chain=args.chain, start=args.start, ss=args.ss, template=list(args.template),
        reference=args.reference if args.template else None, benchmark=args.benchmark,
        name=args.name, cycles=args.cycles, hours=args.hours, seed=args.seed, force=True)


def run_torvel(torvel, run_dir, starting=lambda: None):
    """torvel in the run directory, its progress lines (with the processor time left) on standard
    error and its standard output in torvel.log; SIGINT and SIGTERM are passed on to it, so that it
    stops after writing its checkpoint. Returns torvel's exit status.

    The run directory's lock (batch's, on batch.lock) is held while torvel runs and handed on to
    it, so a fold killed outright leaves it held until its torvel ends: a second fold meanwhile is
    refused instead of running a second torvel in the same directory."""
    held = T.lock_task(run_dir)
    if held is None:
        raise UsageError(f"{run_dir}: torvel is still running there (another process holds {T.LOCK}); wait for "
                         "it to end, then run the command again")
    starting()
    try:
        with open(os.path.join(run_dir, T.LOG), "ab") as log:
            p = subprocess.Popen([torvel, "--progress"], cwd=run_dir, stdout=log, stdin=subprocess.DEVNULL,
                                 start_new_session=True, pass_fds=(held.fileno(),))
    finally:
        held.close()

    def forward(signum, frame):
        with contextlib.suppress(ProcessLookupError):
            p.send_signal(signum)
    old = {s: signal.signal(s, forward) for s in (signal.SIGINT, signal.SIGTERM)}
    try:
        status = p.wait()
    finally:
        for s, h in old.items():
            signal.signal(s, h)
    return status if status >= 0 else 128 - status


def reference_source(args, fasta):
    """The structure models and frames are measured against: --reference, else a structure input."""
    return args.reference or (None if fasta else args.input)


def campaign_frames(tasks, reference_file, max_frames=2000):
    """The frames cluster takes by default (the cold slots after the burn-in, or every template's
    kept decoys) of every finished task, pooled with their task's name; at most max_frames, taken
    evenly. Returns (frames, series, chosen, skip, runs by task name, reference)."""
    pooled, runs, series, chosen, skip, ref = [], {}, None, set(), 0, None
    for t in tasks:
        r = read_results(t.directory)
        runs[t.name] = r
        if ref is None and reference_file:
            ref = load_reference(reference_file, r)
        slots, templates = cluster.chosen_series(r, None, None)
        skip = selection.skip_cycles(r)
        fr = cluster.select_frames(r, slots, skip, 10 ** 9, templates)
        fr["task"] = np.array([t.name] * len(fr["energy"]), dtype=object)
        pooled.append(fr)
        series = "template" if r.template_mode else "slot"
        chosen |= set(templates if r.template_mode else slots)
    fr = {k: np.concatenate([p[k] for p in pooled]) for k in pooled[0]}
    if len(fr["energy"]) > max_frames:
        idx = np.linspace(0, len(fr["energy"]) - 1, max_frames).round().astype(int)
        fr = {k: v[idx] for k, v in fr.items()}
    return fr, series, sorted(chosen), skip, runs, ref


class Fold:
    """One fold into OUT: the steps in order, each skipped when recorded as done and up to date."""

    def __init__(self, args, fasta, state):
        self.args, self.fasta, self.state = args, fasta, state
        self.out = args.out
        self.run_dir = os.path.join(self.out, RUN)
        self.models_dir = os.path.join(self.out, MODELS)
        self.ca_dir = os.path.join(self.models_dir, CA)
        self.reference_file = reference_source(args, fasta)
        self._result = None

    def step(self, name, stamp, outputs, action):
        if self.state.done(name, stamp, outputs):
            say(f"{name}: done earlier, up to date")
            return
        self.state.forget(name)
        action()
        self.state.record(name, stamp)

    # -- the run or the campaign

    def torvel_step(self):
        stamp = run_inputs_stamp(self.run_dir)
        if self.state.done("torvel", stamp, [os.path.join(self.run_dir, "out.d")]):
            say("torvel: done earlier, up to date")
            return 0
        self.state.forget("torvel")
        torvel = T.find_torvel(self.args.torvel)
        resume = os.path.exists(os.path.join(self.run_dir, T.CHECKPOINT))
        status = run_torvel(torvel, self.run_dir, lambda: say(
            f"torvel: {'resuming from its checkpoint' if resume else 'running'} in {self.run_dir} ({torvel})"))
        if status == STOPPED:
            say(f"torvel stopped after writing its checkpoint (status {STOPPED}); run the same command again "
                "to continue")
            return STOPPED
        if status != 0:
            say(f"torvel failed (status {status}; its message is above, its output in "
                f"{os.path.join(self.run_dir, T.LOG)})")
            return 1
        self.state.record("torvel", stamp)
        return 0

    def campaign_step(self):
        from torvel_kit.batch import local, split
        a = self.args
        campaign = os.path.join(self.out, CAMPAIGN)
        stamp = stamp_of(run_inputs_stamp(self.run_dir), a.seeds)
        if not self.state.done("split", stamp, [os.path.join(campaign, T.TABLE)]):
            self.state.forget("split")
            shutil.rmtree(campaign, ignore_errors=True)
            with staged_dir(campaign) as part:
                split.split(self.run_dir, part, a.seeds)
            self.state.record("split", stamp)
        tasks = T.read_table(campaign)
        say(f"campaign: {len(tasks)} tasks in {campaign}")
        if a.slurm:
            from torvel_kit.batch import slurm
            ns = SimpleNamespace(out_dir=campaign, wait=True, partition=a.partition, time=a.time,
                                 account=a.account, job_name=a.job_name, max_running=a.max_running,
                                 stop_before=a.stop_before, sbatch=list(a.sbatch), torvel=a.torvel,
                                 no_submit=False)
            slurm.run(ns)
            states = [(t, T.task_state(t)) for t in tasks]
        else:
            states = local.run_local(campaign, a.jobs or local.default_jobs(), a.torvel,
                                     report=lambda text: say(f"campaign: {text}"))
        unfinished = [(t, s) for t, s in states if s.kind != "finished"]
        for t, s in unfinished:
            say(f"campaign: {t.name}: {s.text}")
        if unfinished:
            stopped = all(s.kind == "resumable" for _, s in unfinished)
            say(f"{len(states) - len(unfinished)} of {len(states)} tasks finished; run the same command again "
                "to " + ("continue" if stopped else "run the others"))
            return STOPPED if stopped else 1
        self.step("merge", self.run_view()[1], [os.path.join(campaign, "decoys", "list")], self.merge_decoys)
        return 0

    def merge_decoys(self):
        """batch merge: every task's decoys in one set for skelvin, OUT/campaign/decoys."""
        from torvel_kit.batch import merge
        _, missing = merge.merge(os.path.join(self.out, CAMPAIGN), reference=self.reference_file,
                                 report=lambda text: say(f"merge: {text}"))
        if missing:
            raise RunFileError(os.path.join(self.out, CAMPAIGN), 0, "every task's decoys, missing " +
                               ", ".join(f"{t.name} ({why})" for t, why in missing))

    # -- after the run

    def run_view(self):
        """(run, reference, series for the models, the stamp of the run's results)."""
        if self.args.campaign:
            tasks = T.read_table(os.path.join(self.out, CAMPAIGN))
            stamp = stamp_of(*[run_outputs_stamp(t.directory) for t in tasks], self.reference_file and
                             f"file:{self.reference_file}", self.args.models)
            return tasks, stamp
        stamp = stamp_of(run_outputs_stamp(self.run_dir), self.reference_file and f"file:{self.reference_file}",
                         self.args.models)
        return None, stamp

    def results(self):
        """The clustering (computed once, whether its files are written now or were earlier), the
        run shown on the page, the reference and the burn-in."""
        if self._result is not None:
            return self._result
        if self.args.campaign:
            tasks = T.read_table(os.path.join(self.out, CAMPAIGN))
            fr, series, chosen, skip, runs, ref = campaign_frames(tasks, self.reference_file)
            first = runs[tasks[0].name]
            res = cluster.models_from_frames(fr, series, chosen, ref, cluster.default_cutoff(first.length), skip,
                                             self.args.models, None, tasks=[t.name for t in tasks])
            if res.rows:
                res.fluctuation = cluster.cold_fluctuation(runs[res.rows[0]["medoid_task"]], skip)
            self._result = (res, first, ref, skip, tasks, runs)
        else:
            r = read_results(self.run_dir)
            ref = load_reference(self.reference_file, r)
            slots, templates = cluster.chosen_series(r, None, None)
            skip = selection.skip_cycles(r)
            res = cluster.best_models(r, slots, ref, None, skip, 2000, self.args.models, templates)
            self._result = (res, r, ref, skip, None, {"": r})
        return self._result

    def write_ca_models(self):
        res, r, ref, _, _, _ = self.results()
        os.makedirs(self.models_dir, exist_ok=True)
        with staged_dir(self.ca_dir) as part:
            cluster.write_models(part, r, res, ref)
        say(f"models: {len(res.rows)} cluster medoids of {res.frames} frames, C-alpha traces in {self.ca_dir}")

    def write_all_atom(self):
        from torvel_kit import allatom
        res = self.results()[0]
        for row in res.rows:
            trace = os.path.join(self.ca_dir, row["file"])
            built = allatom.rebuild(trace)
            for n in built.notes:
                print(n, file=sys.stderr)
            dest = os.path.join(self.models_dir, row["file"])
            allatom.write_structure(built.structure, dest)  # written whole or not at all
            say(f"models: {dest}: all atoms, largest C-alpha shift {built.ca_shift:.2f} A, "
                f"{len(built.clashes)} close heavy-atom pairs")
        keep = {row["file"] for row in res.rows}
        for name in os.listdir(self.models_dir):
            if cluster_model(name) and name not in keep:
                os.remove(os.path.join(self.models_dir, name))

    def write_metrics(self):
        res, r, ref, _, tasks, runs = self.results()
        columns = metrics.TEMPLATE_COLUMNS if r.template_mode else metrics.COLUMNS
        buf = io.StringIO()
        if tasks is None:
            metrics.write_table(metrics.compute(r, ref), buf, columns)
        else:
            # one table over every task, the task first
            tables = []
            for t in tasks:
                m = metrics.compute(runs[t.name], ref)
                m["task"] = np.array([t.name] * len(m["energy"]), dtype=object)
                tables.append(m)
            pooled = {k: np.concatenate([m[k] for m in tables]) for k in ("task",) + tuple(columns)}
            metrics.write_table(pooled, buf, ("task",) + tuple(columns))
        path = os.path.join(self.out, METRICS)
        atomic.write_text(path, buf.getvalue())
        say(f"metrics: {path}" + (f" (against {ref.source}, {ref.matched} residues)" if ref is not None else ""))

    def write_plots(self):
        _, r, ref, skip, tasks, _ = self.results()
        with staged_dir(os.path.join(self.out, PLOTS)) as part:
            made = plot.make_figures(r, part, ref, skip, report=lambda text: say(f"plots: {text}"))
        which = f" (task {tasks[0].name})" if tasks else ""
        say(f"plots: {len(made)} figures{which} in {os.path.join(self.out, PLOTS)}")

    def write_page(self):
        res, r, ref, skip, tasks, runs = self.results()
        texts = []
        for row in res.rows:
            path = os.path.join(self.models_dir, row["file"])
            with open(path if os.path.exists(path) else os.path.join(self.ca_dir, row["file"])) as f:
                texts.append(f.read())
        campaign = None
        if tasks is not None:
            rows = []
            for t in tasks:
                tr = runs[t.name]
                e = tr.frames()["energy"]
                rows.append([("Task", t.name), ("Template", t.template or "-"), ("Seed", t.seed),
                             ("State", T.task_state(t).text), ("Frames", len(e)),
                             ("Lowest energy", f"{float(e.min()):.1f}" if len(e) else "-")])
            campaign = (f"A campaign of {len(tasks)} tasks (torvel-kit batch in {os.path.join(self.out, CAMPAIGN)}); "
                        f"the models cluster the frames of all of them; the run settings and figures below are "
                        f"those of task {tasks[0].name}.", rows)
        path, notes = report.write_report(r, self.out, ref, skip, self.args.models, texts, result=res,
                                          figures=report.figures_in(os.path.join(self.out, PLOTS)),
                                          campaign=campaign)
        for n in notes:
            if n.startswith("No 3D view"):
                print(f"torvel-kit fold: {n}", file=sys.stderr)
        return path

    def after_run(self):
        _, stamp = self.run_view()
        ca_outputs = [self.ca_dir]
        self.step("cluster", stamp, ca_outputs, self.write_ca_models)
        ca_stamp = stamp_of(stamp, *sorted(f"file:{os.path.join(self.ca_dir, n)}" for n in os.listdir(self.ca_dir)
                                           if cluster_model(n)))
        aa_outputs = [os.path.join(self.models_dir, n) for n in os.listdir(self.ca_dir) if cluster_model(n)]
        try:
            self.step("all-atom", ca_stamp, aa_outputs, self.write_all_atom)
        except ImportError as e:
            print(f"torvel-kit fold: no all-atom models ({e}); the report shows the C-alpha traces", file=sys.stderr)
        self.step("metrics", stamp, [os.path.join(self.out, METRICS)], self.write_metrics)
        self.step("plots", stamp, [os.path.join(self.out, PLOTS)], self.write_plots)
        page_stamp = stamp_of(stamp, self.state.steps.get("all-atom"), self.state.steps.get("plots"))
        path = os.path.join(self.out, REPORT)
        self.step("report", page_stamp, [path], self.write_page)
        return path


def cluster_model(name):
    return name.startswith("model") and name.endswith(".pdb") and name[5:-4].isdigit()


def start_over(out):
    """Removes fold's own files and folders from OUT (nothing else)."""
    removed = []
    for name in OWN:
        p = os.path.join(out, name)
        if os.path.isdir(p) and not os.path.islink(p):
            shutil.rmtree(p)
            removed.append(name)
        elif os.path.lexists(p):
            os.remove(p)
            removed.append(name)
    if removed:
        say(f"--force: removed {', '.join(removed)} from {out}")


def run(args):
    fasta = check_arguments(args)
    inputs = fingerprint(args)
    if os.path.exists(args.out) and not os.path.isdir(args.out):
        raise UsageError(f"{args.out}: expected a folder for the fold, found a file")
    state = State.load(args.out) if os.path.isdir(args.out) else None
    if state is not None and comparable(state.inputs) != comparable(inputs):
        if not args.force:
            diff = differences(state.inputs, inputs)
            raise UsageError(f"{args.out}: holds a fold of other inputs ({'; '.join(diff)}); choose another "
                             "OUT, or --force to start again there")
        start_over(args.out)
        state = None
    elif state is None and os.path.isdir(os.path.join(args.out, RUN)) and os.listdir(os.path.join(args.out, RUN)):
        if not args.force:
            raise UsageError(f"{os.path.join(args.out, RUN)}: holds files fold did not record ({STATE} is "
                             "missing); choose another OUT, or --force to start again there")
        start_over(args.out)
    os.makedirs(args.out, exist_ok=True)
    state = state or State(args.out, inputs)
    f = Fold(args, fasta, state)
    if not state.done("prepare", "inputs", [os.path.join(f.run_dir, n) for n in RUN_INPUTS]):
        state.forget("prepare")
        prepare.run(prepare_args(args, fasta, f.run_dir))
        state.record("prepare", "inputs")
    else:
        say(f"prepare: done earlier, {f.run_dir} up to date")
    status = f.campaign_step() if args.campaign else f.torvel_step()
    if status:
        return status
    path = f.after_run()
    print(f"report: {path}")
    return 0
