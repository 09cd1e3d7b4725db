"""The torvel-kit command line: one subcommand per task, each in its own module with
add_arguments(parser) and run(args). A wrong argument is a one-line error with status 2; a run file
that is missing or malformed is a one-line error naming it, also status 2."""

import argparse
import importlib
import sys

from torvel_kit import __version__

# subcommand -> (module, one-line help). A new subcommand is one more entry and one module.
COMMANDS = {
    "export": ("torvel_kit.export", "write a trajectory (or a selection) as multi-model PDB or mmCIF"),
    "decoys": ("torvel_kit.decoys", "write one PDB per frame with a list and norm.dat, for skelvin"),
    "metrics": ("torvel_kit.metrics", "per-frame table: energy, Rg, end-to-end, RMSD/TM/GDT to a reference"),
    "cluster": ("torvel_kit.cluster", "cluster the cold frames by CA-RMSD and write the best models"),
    "plot": ("torvel_kit.plot", "PNG figures of energy, acceptance, exchanges, RMSD, funnel, RMSF"),
    "report": ("torvel_kit.report", "one self-contained HTML page: settings, models, 3D view, contacts, figures"),
    "prepare": ("torvel_kit.prepare", "write a run directory from a structure, a sequence or templates"),
    "templates": ("torvel_kit.templates", "rank templates for a sequence in a structure library; write one"),
    "batch": ("torvel_kit.batch", "many runs (templates x seeds) on Slurm or on this machine, merged"),
    "allatom": ("torvel_kit.allatom", "a full-atom model (PDB or mmCIF) from a C-alpha trace"),
    "predict-ss": ("torvel_kit.sspred", "secondary structure (H/E/C) from a sequence alone, as .ss2"),
    "fold": ("torvel_kit.fold", "from a structure or a sequence to all-atom models and a report, in one command"),
}


class UsageError(Exception):
    pass


class Parser(argparse.ArgumentParser):
    """argparse, with a wrong argument reported as one line (status 2) instead of the usage."""

    def error(self, message):
        raise UsageError(f"{self.prog}: {message} (see {self.prog} --help)")


def build_parser(command=None):
    """The parser; only the named subcommand's module is imported (plotting loads slowly)."""
    p = Parser(prog="torvel-kit", description="Results of torvel runs: structure files, metrics, "
               "best models and plots. Each subcommand has --help.")
    p.add_argument("--version", action="version", version=f"torvel-kit {__version__}")
    sub = p.add_subparsers(dest="command", metavar="COMMAND", parser_class=Parser)
    for name, (module, text) in COMMANDS.items():
        sp = sub.add_parser(name, help=text, description=text)
        sp.set_defaults(module=module)
        if name == command:
            importlib.import_module(module).add_arguments(sp)
    return p


def main(argv=None):
    from torvel_kit.reader import RunFileError
    from torvel_kit.structure import ExportError
    argv = sys.argv[1:] if argv is None else argv
    command = next((a for a in argv if not a.startswith("-")), None)
    try:
        parser = build_parser(command)
        args = parser.parse_args(argv)
        if not args.command:
            parser.print_help()
            return 2
        return importlib.import_module(args.module).run(args) or 0
    except UsageError as e:
        msg = str(e)
        if not msg.startswith("torvel-kit"):
            msg = f"torvel-kit {command}: {msg}"
        print(msg, file=sys.stderr)
        return 2
    except (RunFileError, ExportError) as e:
        print(f"torvel-kit: {e}", file=sys.stderr)
        return 2
    except OSError as e:
        print(f"torvel-kit: {e.filename or ''}: {e.strerror}", file=sys.stderr)
        return 1
