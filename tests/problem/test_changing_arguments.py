"""Adders whose arguments change while they are read: converting an item may run Python code
(a number type's __float__) that empties the caller's lists. The adder works on what the lists
held when it started, or refuses the data it can no longer read."""
import gc
import warnings

import pytest

import korvex


class ClearingWeight(int):
    """A weight whose conversion to float empties every list in `lists`."""
    lists = []

    def __float__(self):
        for items in ClearingWeight.lists:
            items.clear()
        gc.collect()
        return float(int(self))


@pytest.fixture
def clearing():
    yield ClearingWeight.lists
    ClearingWeight.lists = []


@pytest.mark.parametrize("position", [0, 1])
def test_linked_sos_lists_emptied(prob, clearing, position):
    xs = [prob.addVariable(name=f"x{i}") for i in range(4)]
    indices, weights = list(xs), [1, 2, 3, 4]
    weights[position] = ClearingWeight(weights[position])
    clearing += [indices, weights]
    s = prob.addSOS(indices, weights)
    assert indices == [] and weights == []
    assert prob.getSOS() == [s]
    assert (prob.attributes.sets, prob.attributes.setmembers) == (1, 4)


def test_unlinked_sos_lists_emptied(prob, clearing):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        xs = [korvex.var() for _ in range(4)]
        indices, weights = list(xs), [ClearingWeight(1), 2, 3, 4]
        s = korvex.sos(indices, weights, 1)
    prob.addVariable(*xs)
    clearing += [indices, weights]
    with pytest.raises(korvex.ModelError, match="^Invalid weight"):
        prob.addSOS(s)
    assert prob.attributes.sets == 0
