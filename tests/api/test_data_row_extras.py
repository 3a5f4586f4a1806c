"""Ranges, row flags, indicators and semi-continuous limits given to a few rows or columns of a
larger problem: they stay with their rows and columns through later additions and deletions,
and the rows and columns that never had one read the defaults. Checked against a plain Python
record of the same changes."""
import pytest

import korvex as kx

INF = kx.infinity


def fresh(rows, cols=6):
    p = kx.problem()
    p.setOutputEnabled(False)
    x = [p.addVariable(ub=10) for _ in range(cols)]
    for k in range(rows):
        p.addConstraint(x[k % cols] + x[(k + 1) % cols] <= 5 + k)
    return p, x


def delete_from(record, indices):
    for k in sorted(indices, reverse=True):
        del record[k]


@pytest.mark.parametrize("first_extra_row", [0, 3, 7])
def test_ranges_and_row_flags_follow_their_rows(first_extra_row):
    p, x = fresh(8)
    # The range reported for a row that is no range row: infinite for <= and >=, 0 for ==.
    ranges, flags = [INF] * 8, [0] * 8
    assert p.getRHSRange() == ranges and p.getRowFlags() == flags
    p.chgRHSRange([first_extra_row], [2.5])
    ranges[first_extra_row] = 2.5
    p.loadDelayedRows([(first_extra_row + 2) % 8])
    flags[(first_extra_row + 2) % 8] = 2
    # Rows added after the first extra value, with and without extras of their own.
    p.addConstraint(x[0] - x[1] >= -3, x[2] + x[3] == 4)
    ranges += [INF, 0.0]
    flags += [0, 0]
    p.chgRHSRange([9], [1.5])
    ranges[9] = 1.5
    p.loadModelCuts([9])
    flags[9] = 1
    assert p.getRHSRange() == ranges and p.getRowFlags() == flags
    for gone in ([first_extra_row], [1, 8], [0, 2, 4]):
        gone = [r for r in gone if r < len(ranges)]
        p.delRows(gone)
        delete_from(ranges, gone)
        delete_from(flags, gone)
        assert p.getRHSRange() == ranges and p.getRowFlags() == flags
    p.clearRowFlags([3] * len(flags), 0, len(flags) - 1)
    flags = [f & ~3 for f in flags]
    assert p.getRowFlags() == flags


def test_indicators_follow_their_rows_and_columns():
    p, x = fresh(6)
    b = [p.addVariable(vartype=kx.binary) for _ in range(3)]   # columns 6, 7, 8
    cols, comps = [-1] * 6, [0] * 6
    assert p.getIndicators() == (cols, comps)
    p.setIndicators([1, 4], [b[0], b[2]], [1, -1])
    cols[1], cols[4], comps[1], comps[4] = 6, 8, 1, -1
    assert p.getIndicators() == (cols, comps)
    p.delRows([0, 2])
    delete_from(cols, [0, 2])
    delete_from(comps, [0, 2])
    assert p.getIndicators() == (cols, comps)
    # Deleting columns before the indicator columns renumbers them.
    p.delCols([0, 1])
    cols = [c - 2 if c >= 0 else c for c in cols]
    assert p.getIndicators() == (cols, comps)
    p.delIndicators(0, len(cols) - 1)
    assert p.getIndicators() == ([-1] * len(cols), [0] * len(cols))


def test_semicontinuous_limits_follow_their_columns():
    p, x = fresh(2, cols=8)
    p.chgColType([x[2], x[5]], ["S", "P"])
    p.chgGlbLimit([x[2], x[5]], [1.5, 4.0])
    coltype, colind, limit = p.getMIPEntities()[:3]
    assert (coltype, colind, limit) == (["S", "P"], [2, 5], [1.5, 4.0])
    p.delCols([0, 3])
    coltype, colind, limit = p.getMIPEntities()[:3]
    assert (coltype, colind, limit) == (["S", "P"], [1, 3], [1.5, 4.0])
    # The limit still acts on its column: x2 in {0} u [1.5, 10] with x2 >= 0.5 has its
    # smallest value at the limit.
    p.setObjective(x[2])
    p.addConstraint(x[2] >= 0.5)
    p.optimize()
    assert p.getSolution(x[2]) == pytest.approx(1.5)
