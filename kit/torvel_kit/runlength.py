"""Default run length of a prepared run directory, by chain length: the cycles torvel runs (in.dd
record 2, ncycle) and its processor-time budget in hours (in.dd record 1, hour_max).

How the table was chosen. Cycles: the tuned example's 600 (villin, 35 residues) for every length. On
the validation chains of data/holdout.txt (bench/run_length.py, docs/energy-fit.md: 52-94 residues,
both starts, 3 seeds) the coldest slot settled within 142-174 cycles of 10 sweeps (90th percentile
by length band), that is within 1 800 sweeps per slot; 600 cycles of the shipped 50 sweeps give them
more than fifteen times that, so the cycles are kept as they are rather than shortened. Hours:
torvel's processor time per cycle with the shipped in.dd (12 slots, 50 sweeps per cycle), measured
on run directories that prepare wrote from structures of 35 (villin), 70, 130 (il2), 247 and 440
residues, from the native start over their first 30 cycles (10 for 440 residues): 0.118, 0.221,
0.494, 3.31 and 13.9 s per cycle. A row's hours are its cycles times that time times MARGIN, rounded
up, so that on a slower machine or a slower stretch of the run the cycles, not the budget, still end
a default run.

Lookup: a chain takes the first row at least as long as itself; a chain longer than the last row
takes the last row's hours scaled by the cube of the length ratio (steeper than the growth
measured between the last two rows, about the 2.5th power). The table is meant to be replaced by
one measured on a folding benchmark; keep it a table plus this lookup."""

import bisect

# Factor between the budget and the measured processor time of the default cycles.
MARGIN = 3.0

# (chain length, cycles, processor hours)
TABLE = (
    (35, 600, 0.06),
    (70, 600, 0.12),
    (130, 600, 0.25),
    (247, 600, 1.7),
    (440, 600, 7.0),
)


def _row(length):
    k = bisect.bisect_left([r[0] for r in TABLE], length)
    return TABLE[min(k, len(TABLE) - 1)]


def default_cycles(length):
    """Cycles of a run of a chain of `length` residues."""
    return _row(length)[1]


def default_hours(length):
    """Processor-time budget in hours of a run of a chain of `length` residues."""
    last, _, hours = _row(length)
    return round(hours * max(1.0, length / last) ** 3, 2)
