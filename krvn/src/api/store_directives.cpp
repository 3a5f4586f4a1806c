// C API of branching directives and row flags (delayed rows, model cuts).
#include "api/attributes.h"
#include "controls/catalogue.h"
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "store/args.h"

#include <vector>

using namespace krvn;

namespace {

// The flags are separate bits, so that a row can carry both: 1 | 2 = 3.
constexpr int kFlagModelCut = 1;
constexpr int kFlagDelayed = 2;

// Sets complete directives for the listed columns. The first loop only checks and the second only
// writes, so a bad entry changes no directive.
int loaddirs(const char *fn, KRVNprob prob, int n, const int *colind, int64_t ncolind,
             const int *priority, int64_t npriority, const char *dir, int64_t ndir,
             const double *uppseudo, int64_t nuppseudo, const double *downpseudo,
             int64_t ndownpseudo)
{
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        Model &m = p.model;
        check_count("directive count", n);
        input("colind", colind, ncolind, n);
        // Only the column list is mandatory; each of the other arrays may be left out on its own.
        optional_input("priority", priority, npriority, n);
        optional_input("dir", dir, ndir, n);
        optional_input("uppseudo", uppseudo, nuppseudo, n);
        optional_input("downpseudo", downpseudo, ndownpseudo, n);
        for (int i = 0; i < n; ++i) {
            check_directive_entity(m, colind[i]);
            if (dir)
                check_letter("direction", dir[i], "UDN");
            if (uppseudo)
                check_number("up pseudo cost", uppseudo[i]);
            if (downpseudo)
                check_number("down pseudo cost", downpseudo[i]);
        }
        // A left-out array means the default, not "keep the old value". If a column has priority
        // 10 and a later call passes only dir = 'U', its priority goes back to 0 and both pseudo
        // costs to 0. For a repeated column the last entry counts.
        for (int i = 0; i < n; ++i) {
            Directive &d = directive_of(m, colind[i]);
            d.priority = priority ? priority[i] : 0;
            d.dir = dir ? dir[i] : 'N';
            d.up_pseudo = uppseudo ? uppseudo[i] : 0.0;
            d.down_pseudo = downpseudo ? downpseudo[i] : 0.0;
        }
    });
}

// Sets only the branching direction and leaves priority and pseudo costs as they are, unlike
// loaddirs, which overwrites the whole directive.
int loadbranchdirs(const char *fn, KRVNprob prob, int n, const int *colind, int64_t ncolind,
                   const int *dir, int64_t ndir)
{
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        Model &m = p.model;
        check_count("directive count", n);
        input("colind", colind, ncolind, n);
        optional_input("dir", dir, ndir, n);
        for (int i = 0; i < n; ++i) {
            check_directive_entity(m, colind[i]);
            // Directions are the numbers 0 and 1 here, not the letters used by loaddirs, and there
            // is no value for "no preference".
            if (dir && dir[i] != 0 && dir[i] != 1)
                fail(kInvalid, "direction %d is not 0 (down) or 1 (up)", dir[i]);
        }
        // Without a dir array every listed column gets 'U'. With one, 1 becomes 'U' and 0 becomes
        // 'D'.
        for (int i = 0; i < n; ++i)
            directive_of(m, colind[i]).dir = (!dir || dir[i]) ? 'U' : 'D';
    });
}

// plain: the arrays are taken to hold the current number of directives.
int getdirs(const char *fn, KRVNprob prob, int *ndir, int *colind, int64_t ncolind, int *priority,
            int64_t npriority, char *dir, int64_t ndirsize, double *uppseudo, int64_t nuppseudo,
            double *downpseudo, int64_t ndownpseudo, bool plain)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const std::vector<Directive> &ds = p.model.directives;
        const int n = static_cast<int>(ds.size());
        // These sizes can be filled in only here, because the number of directives is not known
        // until the problem has been opened by the frame. They replace whatever the plain wrapper
        // passed.
        if (plain) {
            ncolind = sized(colind, n);
            npriority = sized(priority, n);
            ndirsize = sized(dir, n);
            nuppseudo = sized(uppseudo, n);
            ndownpseudo = sized(downpseudo, n);
        }
        // The arrays are parallel: position k in each describes the same directive, in the order
        // in which the model stores them.
        fill_range(colind, output("colind", colind, ncolind), 0, n,
                   [&](int k) { return ds[k].entity; });
        fill_range(priority, output("priority", priority, npriority), 0, n,
                   [&](int k) { return ds[k].priority; });
        fill_range(dir, output("dir", dir, ndirsize), 0, n, [&](int k) { return ds[k].dir; });
        fill_range(uppseudo, output("uppseudo", uppseudo, nuppseudo), 0, n,
                   [&](int k) { return ds[k].up_pseudo; });
        fill_range(downpseudo, output("downpseudo", downpseudo, ndownpseudo), 0, n,
                   [&](int k) { return ds[k].down_pseudo; });
        // Reports the number of directives in the model, which can differ from the number of
        // entries the arrays have room for.
        if (ndir)
            *ndir = n;
    });
}

// Tests the bit with value 2 of the presolve state: 2 and 3 count as presolved, 1 and 4 do not. If
// the attribute is not in the catalogue, the answer is no.
bool presolved(const Problem &p)
{
    const AttribDef *a = find_attrib(attr::presolvestate);
    return a && (read_int_attribute(p, *a) & 2) != 0;
}

// Marks rows with one flag, for both delayed rows and model cuts. All row numbers are checked
// before the first flag is set.
int setrowflag(const char *fn, KRVNprob prob, int n, const int *rowind, int64_t nrowind, int flag)
{
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        check_count("row count", n);
        input("rowind", rowind, nrowind, n);
        for (int i = 0; i < n; ++i)
            check_index("row", rowind[i], p.model.nrows());
        // The state matters only if there is something to mark, so an empty list is accepted on a
        // presolved problem too. Wrong row numbers are reported ahead of the wrong state.
        if (n > 0 && presolved(p))
            fail(kState, "the problem is presolved");
        // The new flag is added to those already there: a model cut (1) that is also loaded as a
        // delayed row (2) ends up with 3. Repeating a row does no harm, and no call through this
        // function removes a flag.
        for (int i = 0; i < n; ++i)
            p.model.rowflags.set(rowind[i], p.model.rowflags[rowind[i]] | flag);
    });
}

}  // namespace

extern "C" {

int KRVNloaddirs(KRVNprob prob, int n, const int *colind, const int *priority, const char *dir,
                 const double *uppseudo, const double *downpseudo)
{
    return loaddirs("KRVNloaddirs", prob, n, colind, sized(colind, n), priority, sized(priority, n),
                    dir, sized(dir, n), uppseudo, sized(uppseudo, n), downpseudo,
                    sized(downpseudo, n));
}

int KRVNloaddirs_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind,
                                const int *priority, int64_t npriority, const char *dir,
                                int64_t ndir, const double *uppseudo, int64_t nuppseudo,
                                const double *downpseudo, int64_t ndownpseudo)
{
    return loaddirs("KRVNloaddirs_witharraysizes", prob, n, colind, ncolind, priority, npriority,
                    dir, ndir, uppseudo, nuppseudo, downpseudo, ndownpseudo);
}

// Presolve keeps every index, so presolved directives are ordinary directives.
int KRVNloadpresolvedirs(KRVNprob prob, int n, const int *colind, const int *priority,
                         const char *dir, const double *uppseudo, const double *downpseudo)
{
    return loaddirs("KRVNloadpresolvedirs", prob, n, colind, sized(colind, n), priority,
                    sized(priority, n), dir, sized(dir, n), uppseudo, sized(uppseudo, n),
                    downpseudo, sized(downpseudo, n));
}

int KRVNloadpresolvedirs_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind,
                                        const int *priority, int64_t npriority, const char *dir,
                                        int64_t ndir, const double *uppseudo, int64_t nuppseudo,
                                        const double *downpseudo, int64_t ndownpseudo)
{
    return loaddirs("KRVNloadpresolvedirs_witharraysizes", prob, n, colind, ncolind, priority,
                    npriority, dir, ndir, uppseudo, nuppseudo, downpseudo, ndownpseudo);
}

int KRVNloadbranchdirs(KRVNprob prob, int n, const int *colind, const int *dir)
{
    return loadbranchdirs("KRVNloadbranchdirs", prob, n, colind, sized(colind, n), dir,
                          sized(dir, n));
}

int KRVNloadbranchdirs_witharraysizes(KRVNprob prob, int n, const int *colind, int64_t ncolind,
                                      const int *dir, int64_t ndir)
{
    return loadbranchdirs("KRVNloadbranchdirs_witharraysizes", prob, n, colind, ncolind, dir, ndir);
}

int KRVNgetdirs(KRVNprob prob, int *ndir, int *colind, int *priority, char *dir, double *uppseudo,
                double *downpseudo)
{
    // The zeros are placeholders: the final argument makes getdirs work out the sizes itself.
    return getdirs("KRVNgetdirs", prob, ndir, colind, 0, priority, 0, dir, 0, uppseudo, 0,
                   downpseudo, 0, true);
}

int KRVNgetdirs_witharraysizes(KRVNprob prob, int *ndir, int *colind, int64_t ncolind,
                               int *priority, int64_t npriority, char *dir, int64_t dirsize,
                               double *uppseudo, int64_t nuppseudo, double *downpseudo,
                               int64_t ndownpseudo)
{
    // With plain set to false the caller's sizes are used as given, and each array is limited by
    // its own.
    return getdirs("KRVNgetdirs_witharraysizes", prob, ndir, colind, ncolind, priority, npriority,
                   dir, dirsize, uppseudo, nuppseudo, downpseudo, ndownpseudo, false);
}

int KRVNloaddelayedrows(KRVNprob prob, int n, const int *rowind)
{
    return setrowflag("KRVNloaddelayedrows", prob, n, rowind, sized(rowind, n), kFlagDelayed);
}

int KRVNloaddelayedrows_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind)
{
    return setrowflag("KRVNloaddelayedrows_witharraysizes", prob, n, rowind, nrowind, kFlagDelayed);
}

int KRVNloadmodelcuts(KRVNprob prob, int n, const int *rowind)
{
    return setrowflag("KRVNloadmodelcuts", prob, n, rowind, sized(rowind, n), kFlagModelCut);
}

int KRVNloadmodelcuts_witharraysizes(KRVNprob prob, int n, const int *rowind, int64_t nrowind)
{
    return setrowflag("KRVNloadmodelcuts_witharraysizes", prob, n, rowind, nrowind, kFlagModelCut);
}

}  // extern "C"
