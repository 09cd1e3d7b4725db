"""Default run length of a prepared run directory, by chain length: the cycles torvel runs (in.dd
record 2) and its processor-time budget in hours (in.dd record 1).

How the table was chosen: the cycles are the tuned examples' 600 (villin, 35 residues) kept for
every length for now. The hours are the processor time torvel took per cycle with the shipped
in.dd (12 slots, 50 sweeps per cycle) on prepared run directories of 35, 70, 130 and 250
residues, times the cycles, times MARGIN, so that the default cycles, not the budget, end a run
on a slower machine or a chain that folds slowly. A row serves every chain up to its length; a
longer chain than the last row takes the last row. The table is meant to be replaced by one
measured on a folding benchmark; keep it a table plus the lookup below."""

import bisect

# Factor between the budget and the measured processor time of the default cycles.
MARGIN = 3.0

# (longest chain of the row, cycles, processor hours)
TABLE = (
    (50, 600, 0.05),
    (100, 600, 0.1),
    (180, 600, 0.2),
    (300, 600, 0.4),
)


def _row(length):
    k = bisect.bisect_left([r[0] for r in TABLE], length)
    return TABLE[min(k, len(TABLE) - 1)]


def default_cycles(length):
    """Cycles of a run of a chain of `length` residues."""
    return _row(length)[1]


def default_hours(length):
    """Processor-time budget in hours of a run of a chain of `length` residues."""
    return _row(length)[2]
