"""The generator of the guarded-call family (src/module/gen_guarded.py)."""
import importlib.util
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def gen():
    found = importlib.util.spec_from_file_location("gen_guarded",
                                                  ROOT / "src/module/gen_guarded.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


HEADER = """
KRVN_API int KRVNinit(const char *path);
KRVN_API int KRVNchgbounds(KRVNprob prob, int n, const int *colind, const char *bndtype, const double *bndval);
KRVN_API int KRVNgetlpsol(KRVNprob prob, double *x, double *slack, double *duals, double *dj);
KRVN_API int KRVNlpoptimize(KRVNprob prob, const char *flags);
KRVN_API int KRVNpostsolve(KRVNprob prob);
KRVN_API int KRVNchgcoef(KRVNprob prob, int row, int col, double coef);
KRVN_API int KRVNaddcbintsol(KRVNprob prob, KRVNcb_intsol f, void *data, int priority);
KRVN_API int KRVNrepairinfeas(KRVNprob prob, int *status, char ptype, char phase1, char delta, double lrp, double grp, double lbp, double ubp, double delta2);
KNLPsomething that is not a prototype
KRVN_API int KNLPsetdblcontrol(KNLPprob nlp, int id, double value);
KRVN_API int KRVN_bo_setpriority(KRVNbranchobject bo, int priority);
KRVN_API int KRVN_bo_create(KRVNbranchobject *bo, KRVNprob prob, int isoriginal);
"""


def test_signatures(gen):
    sigs = {name: gen.signature("".join(p.cls for p in params[1:]))
            for name, params in gen.parse(HEADER)}
    assert sigs == {
        "KRVNinit": "v", "KRVNchgbounds": "ip3", "KRVNgetlpsol": "p4", "KRVNlpoptimize": "p",
        "KRVNpostsolve": "v", "KRVNchgcoef": "iid", "KRVNaddcbintsol": "ppi",
        "KRVNrepairinfeas": "pc3d5", "KNLPsetdblcontrol": "id", "KRVN_bo_setpriority": "i",
        "KRVN_bo_create": "pi",
    }


def test_members(gen):
    text = gen.generate(gen.parse(HEADER))
    assert ("inline int guarded_call_KRVNchgbounds(ProblemObject *guarded_owner, int n, "
            "const int *colind, const char *bndtype, const double *bndval)") in text
    assert "guarded_call_KNLPsetdblcontrol(ProblemObject *guarded_owner, int id" in text
    assert "guarded_call_KRVN_bo_setpriority(BranchobjObject *guarded_owner, int" in text
    for member in ("guarded_call_ip3(int (*fn)(KRVNprob, P...)",
                   "guarded_call_v(int (*fn)(KRVNprob, P...)",
                   "guarded_call_knlp_id(int (*fn)(KNLPprob, P...)",
                   "guarded_call_bo_i(int (*fn)(KRVNbranchobject, P...)"):
        assert member in text
    # Functions without a handle are called directly.
    assert "guarded_call_KRVNinit" not in text and "guarded_call_KRVN_bo_create" not in text


def test_every_handle_function_of_the_library_header(gen):
    functions = gen.parse((ROOT / "krvn/include/krvn.h").read_text())
    text = gen.generate(functions)
    handles = [name for name, params in functions
               if params and params[0].type in ("KRVNprob", "KNLPprob", "KRVNbranchobject")]
    assert len(functions) > 500 and len(handles) > 500
    for name in handles:
        assert f"inline int guarded_call_{name}(" in text
