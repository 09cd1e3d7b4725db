"""Choosing frames of a run: one slot's trajectory, a range of cycles, the N of lowest energy."""

import numpy as np

from torvel_kit.cli import UsageError


def cycle_range(text):
    """A:B (either end may be left out) -> (a, b) inclusive, None for an open end."""
    if text is None:
        return None
    a, sep, b = text.partition(":")
    if not sep:
        raise UsageError(f"--cycles: expected A:B, found '{text}'")
    try:
        return (int(a) if a.strip() else None, int(b) if b.strip() else None)
    except ValueError:
        raise UsageError(f"--cycles: expected integers A:B, found '{text}'") from None


def add_selection_arguments(p, lowest=True, cycles=True):
    p.add_argument("--slot", type=int, default=1, metavar="K",
                   help="replica slot whose trajectory to take (1 = coldest, the default)")
    if cycles:
        p.add_argument("--cycles", metavar="A:B", help="only frames of cycles A to B (inclusive; "
                       "cycles counted over all runs, as in the frame headers)")
    if lowest:
        p.add_argument("--lowest", type=int, metavar="N", help="only the N frames of lowest energy, "
                       "lowest first")


def select(run, slot=1, cycles=None, lowest=None):
    """Frame indices into run.trajectory(slot), in file order or (with lowest) by rising energy."""
    if slot < 1 or slot > max(run.written_slots, default=0):
        raise UsageError(f"--slot: slot {slot} has no trajectory in {run.dir} "
                         f"(written slots: {', '.join(map(str, run.written_slots)) or 'none'})")
    traj = run.trajectory(slot)
    idx = np.arange(len(traj))
    rng = cycle_range(cycles) if isinstance(cycles, str) or cycles is None else cycles
    if rng:
        a, b = rng
        c = traj.ncycle_real
        keep = np.ones(len(traj), dtype=bool)
        if a is not None:
            keep &= c >= a
        if b is not None:
            keep &= c <= b
        idx = idx[keep]
    if lowest is not None:
        if lowest < 1:
            raise UsageError(f"--lowest: expected a positive count, found {lowest}")
        idx = idx[np.argsort(traj.energy[idx], kind="stable")[:lowest]]
    return idx


def frame_values(run, slot, traj, i):
    """The values a structure file records for frame i of a slot's trajectory."""
    return {"slot": slot, "temperature": run.temperature(slot), "cycle": int(traj.ncycle_real[i]),
            "icycle": int(traj.icycle[i]), "energy": float(traj.energy[i])}
