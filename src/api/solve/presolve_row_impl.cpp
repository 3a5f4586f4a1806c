// presolveRow of korvex.problem: the row is given in the columns of the problem as loaded, so
// its column list takes objects and names even while the problem is presolved (a column
// object names a column of the loaded problem, which is what the library translates).
#include "api/frame/method_frame.h"
#include "api/problem_methods.h"

#include <vector>

namespace korvex {

PyObject *problem_presolveRow(PyObject *self, PyObject *args, PyObject *kwargs)
{
    return frame::problem_method(self, [&](ProblemObject *p) -> PyObject * {
        PyObject *o_rowtype = nullptr, *o_colind = nullptr, *o_coef = nullptr, *o_rhs = nullptr;
        static const char *const keywords[] = {"rowtype", "origcolind", "origrowcoef", "origrhs",
                                               nullptr};
        frame::parse(args, kwargs, "OOOO", keywords, &o_rowtype, &o_colind, &o_coef, &o_rhs);
        const char rowtype = frame::arg_char(o_rowtype, "rowtype", 0, true);
        std::vector<int32_t> colind;
        frame::arg_colvec(p, o_colind, "origcolind", false, colind, true);
        std::vector<double> coef;
        frame::arg_dblvec(o_coef, "origrowcoef", coef, true);
        const double origrhs = frame::arg_dbl(o_rhs, "origrhs", 0.0, true);
        frame::check_lengths(
            "Arguments 'origcolind' and 'origrowcoef' must have the same length",
            {static_cast<int64_t>(colind.size()), static_cast<int64_t>(coef.size())});
        const int norig = static_cast<int>(colind.size());
        // First call: the number of coefficients of the presolved row.
        int ncoefs = 0;
        frame::check(p, guarded_call_KRVNpresolverow_witharraysizes(
                            p, rowtype, norig, frame::data_or_null(colind),
                            static_cast<int64_t>(colind.size()), frame::data_or_null(coef),
                            static_cast<int64_t>(coef.size()), origrhs, 0, &ncoefs, nullptr, 0,
                            nullptr, 0, nullptr, nullptr));
        std::vector<int32_t> outcol(frame::reported_size(ncoefs));
        std::vector<double> outcoef(outcol.size());
        double rhs = 0.0;
        int status = 0;
        frame::check(p, guarded_call_KRVNpresolverow_witharraysizes(
                            p, rowtype, norig, frame::data_or_null(colind),
                            static_cast<int64_t>(colind.size()), frame::data_or_null(coef),
                            static_cast<int64_t>(coef.size()), origrhs,
                            static_cast<int>(outcol.size()), &ncoefs, frame::data_or_null(outcol),
                            static_cast<int64_t>(outcol.size()), frame::data_or_null(outcoef),
                            static_cast<int64_t>(outcoef.size()), &rhs, &status));
        outcol.resize(frame::filled_size(ncoefs, outcol.size()));
        outcoef.resize(outcol.size());
        frame::Owned cols(frame::to_list(outcol));
        frame::Owned coefs(frame::to_list(outcoef));
        frame::Owned value(frame::to_float(rhs));
        frame::Owned code(frame::to_int(status));
        return frame::to_tuple({cols.release(), coefs.release(), value.release(), code.release()});
    });
}

}  // namespace korvex
