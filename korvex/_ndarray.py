"""The array class of korvex results.

Arrays that korvex creates (for example the variables of ``problem.addVariables`` over integer
dimensions, or the dot products of sparse matrices with arrays of variables) are of this
subclass of ``numpy.ndarray``; it behaves exactly like its base class.
"""

import numpy


class ndarray(numpy.ndarray):
    """A NumPy array created by korvex."""
