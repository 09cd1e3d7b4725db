"""The output folder of a command that writes a set of files (plot, cluster, decoys). A folder that
already holds files of the command's kind, from an earlier run of it, is refused: the old files
would lie beside the new ones (an old model5.pdb beside three new models, decoys of another run in
the list's folder). --force removes exactly those files first; other files and the folder stay."""

import os
import re

from torvel_kit.cli import UsageError

# The files each command writes, by name.
KINDS = {
    "plot": re.compile(r"^(?:(?:energy|acceptance|exchange|rmsd|funnel|rmsf|bins_\d+)\.png|best_model\.pdb)$"),
    "cluster": re.compile(r"^(?:model\d+\.pdb|summary\.tsv)$"),
    "decoys": re.compile(r"^(?:decoy\d+\.pdb|native\.pdb|list|norm\.dat|decoys\.tsv)$"),
}


def add_force_argument(p, kind):
    p.add_argument("--force", action="store_true", help=f"write into an OUT_DIR that holds files of an earlier "
                   f"'{kind}': they are removed first (only those; nothing else in OUT_DIR)")


def own_files(out_dir, kind):
    """The files in out_dir that the command of this kind writes, sorted by name."""
    pattern = KINDS[kind]
    return sorted(n for n in os.listdir(out_dir)
                  if pattern.match(n) and not os.path.isdir(os.path.join(out_dir, n)))


def _names(names):
    return ", ".join(names) if len(names) <= 4 else ", ".join(names[:3]) + f" .. {names[-1]}"


def prepare(out_dir, kind, force, report=print):
    """Makes out_dir ready for the command's files: created when missing; refused (UsageError)
    when it holds files of the kind, unless force, which removes them and says so in one line.
    Returns the names removed."""
    if os.path.exists(out_dir) and not os.path.isdir(out_dir):
        raise UsageError(f"{out_dir}: expected a folder for the output, found a file")
    if not os.path.isdir(out_dir):
        os.makedirs(out_dir)
        return []
    old = own_files(out_dir, kind)
    if old and not force:
        raise UsageError(f"{out_dir}: holds {len(old)} files of an earlier '{kind}' ({_names(old)}); "
                         "choose another folder, or --force to remove them (only them) first")
    for name in old:
        os.remove(os.path.join(out_dir, name))
    if old:
        report(f"{out_dir}: removed {len(old)} files of an earlier '{kind}' ({_names(old)})")
    return old
