"""The benchmark models, one module each, with one build function per peer (named after the
peer), and the hand-over of a built model to HiGHS per peer. A model whose raw build makes
NumPy arrays (RAW_ARRAYS) also has the peer raw-pass: the same arrays, handed over by passing
them to HiGHS without starting a run (what HiGHS's own start of a run adds is the difference to
raw)."""
from . import control, facility, nqueens, raw_highs, sparse_lp

MODELS = {"facility": facility, "control": control, "nqueens": nqueens, "sparse": sparse_lp}


def builders(model):
    """The peers of a model module, in table order: (peer name, build function)."""
    mod = MODELS[model]
    names = ["korvex", "korvex_np", "korvex_dot", "korvex_loop", "raw", "poi", "highspy",
             "gurobipy", "linopy"]
    peers = [(n.replace("_", "-"), getattr(mod, n)) for n in names if hasattr(mod, n)]
    if getattr(mod, "RAW_ARRAYS", False):
        peers.insert([n for n, _ in peers].index("raw") + 1, ("raw-pass", mod.raw))
    return peers


def _korvex(p):
    p.controls.outputlog = 0
    p.controls.timelimit = raw_highs.STOP_OPTIONS["time_limit"]
    p.optimize("x")            # x: no presolve


def _raw(built):
    inst = raw_highs.Instance().pass_model(built) if isinstance(built, raw_highs.Arrays) else built
    inst.run()
    return inst


def _raw_pass(arrays):
    return raw_highs.Instance().pass_model(arrays)


def _highspy(h):
    for k, v in raw_highs.STOP_OPTIONS.items():
        h.setOptionValue(k, v)
    h.run()


def _poi(m):
    for k, v in raw_highs.STOP_OPTIONS.items():
        m.set_raw_parameter(k, v)
    m.optimize()


def _linopy(m):
    h = m.to_highspy()
    _highspy(h)
    return h


# Peer -> hand-over; a peer that is not a HiGHS interface has none.
HANDOVER = {"korvex": _korvex, "korvex-np": _korvex, "korvex-dot": _korvex, "korvex-loop": _korvex, "raw": _raw,
            "raw-pass": _raw_pass,
            "poi": _poi, "highspy": _highspy, "gurobipy": None, "linopy": _linopy}

# The module each peer needs (a peer without it is skipped and named).
NEEDS = {"korvex": "korvex", "korvex-np": "korvex", "korvex-dot": "korvex", "korvex-loop": "korvex", "raw": "korvex",
         "raw-pass": "korvex",
         "poi": "pyoptinterface", "highspy": "highspy", "gurobipy": "gurobipy",
         "linopy": "linopy"}
