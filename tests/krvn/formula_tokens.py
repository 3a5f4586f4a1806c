"""Formula pieces for the nonlinear tests: tokens of a column, a constant and a binary
operation in reverse Polish order, and adding (row, col, factor, tokens) pieces at once."""
import ctypes as C

INT, DBL = C.c_int, C.c_double
END, CON, COL, OP = 0, 1, 10, 31


def col(j):
    return [(COL, float(j))]


def num(v):
    return [(CON, float(v))]


def op(a, b, code):
    return a + b + [(OP, float(code))]


def add_pieces(api, prob, pieces):
    """pieces: (row, col, factor, tokens); col ROWFORMULA (-1000) for the row formula."""
    start, types, values = [0], [], []
    for piece in pieces:
        types += [t for t, _ in piece[3]] + [END]
        values += [v for _, v in piece[3]] + [0.0]
        start.append(len(types))
    assert api.KNLPaddcoefs(prob.nlp, len(pieces), api.array(INT, [p[0] for p in pieces]),
                            api.array(INT, [p[1] for p in pieces]),
                            api.array(DBL, [p[2] for p in pieces]), api.array(INT, start), 1,
                            api.array(INT, types), api.array(DBL, values)) == 0
