"""torvel-kit batch: a campaign of many torvel runs (every template index of a run directory, each
with several seeds) as separate tasks, run as a Slurm job array or as processes on this machine,
and merged into one decoy set.

    split RUN_DIR OUT_DIR --seeds N    one task directory per (template index, seed)
    slurm OUT_DIR [--wait]             job-array script for sbatch, submitted
    local OUT_DIR [-j N]               the tasks as processes here, N at a time
    merge OUT_DIR                      one decoy set from every finished task"""

import importlib

STEPS = {
    "split": ("torvel_kit.batch.split", "one run directory per (template index, seed), with a task table"),
    "slurm": ("torvel_kit.batch.slurm", "write the job-array script for sbatch and submit it"),
    "local": ("torvel_kit.batch.local", "run the tasks on this machine, N at a time"),
    "merge": ("torvel_kit.batch.merge", "collect every finished task's decoys into one decoy set"),
}


def add_arguments(p):
    from torvel_kit.cli import Parser
    sub = p.add_subparsers(dest="step", metavar="STEP", parser_class=Parser)
    for name, (module, text) in STEPS.items():
        sp = sub.add_parser(name, help=text, description=text)
        sp.set_defaults(step_module=module)
        importlib.import_module(module).add_arguments(sp)


def run(args):
    if not getattr(args, "step", None):
        from torvel_kit.cli import UsageError
        raise UsageError("expected a step: " + ", ".join(STEPS))
    return importlib.import_module(args.step_module).run(args)
