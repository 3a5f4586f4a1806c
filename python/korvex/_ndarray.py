"""The array type of korvex results (variables from ``addVariables``, ``korvex.vars``, ``Dot``)."""

import numpy


def _compare(ufunc_name, fallback):
    """A comparison that builds constraints element-wise when the arrays hold objects.

    NumPy's own comparison of object arrays takes each element's truth value, which for
    modelling objects would turn every constraint into a bool; the module's ``*_obj`` ufuncs
    keep the objects the element-wise comparison returns.
    """

    def method(self, other):
        if self.dtype.hasobject or getattr(other, "dtype", numpy.dtype(float)).hasobject:
            from korvex import _korvex

            try:
                return getattr(_korvex, ufunc_name)(self, other)
            except TypeError:
                pass  # no loop for these element types: NumPy's own comparison
        return fallback(self, other)

    method.__name__ = fallback.__name__
    method.__doc__ = fallback.__doc__
    return method


class ndarray(numpy.ndarray):
    """A NumPy array created by korvex; comparisons of its objects build constraints."""

    __le__ = _compare("less_equal_obj", numpy.ndarray.__le__)
    __ge__ = _compare("greater_equal_obj", numpy.ndarray.__ge__)
    __lt__ = _compare("less_obj", numpy.ndarray.__lt__)
    __gt__ = _compare("greater_obj", numpy.ndarray.__gt__)
    __eq__ = _compare("equal_obj", numpy.ndarray.__eq__)
    __ne__ = _compare("not_equal_obj", numpy.ndarray.__ne__)
    __hash__ = None
