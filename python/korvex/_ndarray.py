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


def _dot_or_none(left, right):
    """The matrix product of two arrays of at most two dimensions, one of them holding objects,
    as one expression per result element (``korvex.Dot``); None where NumPy's own product
    applies.

    NumPy multiplies object arrays pairwise and adds each product to a running sum, which copies
    the growing expression at every step: a product of length n costs n^2. ``Dot`` sums into one
    accumulator per result element. For one- and two-dimensional operands ``numpy.dot`` and
    ``numpy.matmul`` agree, so the same call serves ``@`` and ``numpy.dot``.
    """
    a = numpy.asanyarray(left)
    b = numpy.asanyarray(right)
    if not (a.dtype.hasobject or b.dtype.hasobject):
        return None
    if a.ndim not in (1, 2) or b.ndim not in (1, 2) or a.shape[-1] != b.shape[0]:
        return None  # NumPy's product, with its own errors
    from korvex import _korvex

    try:
        return _korvex.Dot(a, b)
    except TypeError:
        return None  # elements korvex cannot take part in: NumPy's own product


class ndarray(numpy.ndarray):
    """A NumPy array created by korvex; comparisons of its objects build constraints, and
    matrix products of its objects build one expression per element."""

    __le__ = _compare("less_equal_obj", numpy.ndarray.__le__)
    __ge__ = _compare("greater_equal_obj", numpy.ndarray.__ge__)
    __lt__ = _compare("less_obj", numpy.ndarray.__lt__)
    __gt__ = _compare("greater_obj", numpy.ndarray.__gt__)
    __eq__ = _compare("equal_obj", numpy.ndarray.__eq__)
    __ne__ = _compare("not_equal_obj", numpy.ndarray.__ne__)
    __hash__ = None

    def __matmul__(self, other):
        result = _dot_or_none(self, other)
        return numpy.ndarray.__matmul__(self, other) if result is None else result

    def __rmatmul__(self, other):
        # Python tries this before the left operand's __matmul__, this type being a subclass of
        # numpy.ndarray that overrides it: ``w @ x`` with a plain array ``w`` arrives here.
        result = _dot_or_none(other, self)
        return numpy.ndarray.__rmatmul__(self, other) if result is None else result

    def __array_function__(self, func, types, args, kwargs):
        if func is numpy.dot and len(args) == 2 and not kwargs:
            result = _dot_or_none(*args)
            if result is not None:
                return result
        return super().__array_function__(func, types, args, kwargs)
