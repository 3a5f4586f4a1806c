"""The value of arrays of modelling objects as plain data, for comparisons that must not follow
later changes of the objects."""
import numpy as np

import korvex as kx


def snapshot(a):
    """(text, {variable index: coefficient}) of every element (or of one object); the text
    shows the constant."""
    out = []
    for e in np.asarray(a, dtype=object).flat:
        if isinstance(e, kx.var):
            out.append((str(e), {e.index: 1.0}))
        elif isinstance(e, (float, int)):
            out.append((repr(e), {}))
        else:
            names, coefs = e.extractLinear()
            out.append((str(e), {v.index: c for v, c in zip(names, coefs)}))
    return out
