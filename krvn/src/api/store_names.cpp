// C API of the names: setting names of rows, columns, sets, pwl and general constraints and
// objectives; reading them one by one, as a list or in fixed-stride slots; lookup by name.
#include "base/text.h"
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "store/args.h"

#include <cstring>
#include <string>
#include <vector>

using namespace krvn;

namespace {

// The limit leaves out the closing NUL: len and longest, which are tested against it, count only
// the bytes of the name itself.
constexpr size_t kMaxNameBytes = 1023;
// Index positions of KRVNaddindexednames (IndexedNames::name writes them from a fixed array).
constexpr int kMaxIndexedDims = 32;

// Name spaces that can be read: 1-6 and the user functions (7).
void check_readable_space(int type)
{
    // One wider than the setters allow: user function names can be read but not set through the
    // calls here.
    if (type < kRowNames || type > kUserFunctionNames)
        fail(kInvalid, "name type %d is not one of 1-7", type);
}

// bufsize < 0: the plain form, whose buffer length is unknown (names are read up to their NULs).
int addnames(const char *fn, KRVNprob prob, int type, const char *names, int64_t bufsize,
             int64_t nnames, bool check_count_arg, int first, int last)
{
    // Parses and checks all names into a temporary list first and stores them in a second loop, so
    // one bad name leaves the table as it was.
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        if (type < kRowNames || type > kObjectiveNames)
            fail(kInvalid, "name type %d is not one of 1-6", type);
        NameTable &table = p.model.names(type);
        int n = check_range(first, last, table.size());
        // Only the form with array sizes passes a count, so the test is switched off for the
        // others, which pass 0.
        if (check_count_arg && nnames != n)
            fail(kInvalid, "nnames (%lld) does not match the range %d..%d (%d names)",
                 (long long)nnames, first, last, n);
        if (n > 0 && !names)
            fail(kInvalid, "'names' is NULL");
        std::vector<std::string> parsed(static_cast<size_t>(n));
        const char *pos = names;
        // left tracks the unread bytes. For a 5-byte buffer holding ab and c with their NULs, the
        // first name has len 2 and leaves 2 bytes, the second has len 1 and leaves 0.
        int64_t left = bufsize;
        for (int k = 0; k < n; ++k) {
            size_t len;
            if (bufsize >= 0) {
                const void *nul = std::memchr(pos, '\0', static_cast<size_t>(left));
                if (!nul)
                    fail(kInvalid, "buffer of %lld bytes holds only %d of %d NUL-terminated names",
                         (long long)bufsize, k, n);
                len = static_cast<size_t>(static_cast<const char *>(nul) - pos);
                left -= static_cast<int64_t>(len) + 1;
            }
            else {
                // No length is known here, so each name must end in a NUL and the buffer must hold
                // n of them.
                len = std::strlen(pos);
            }
            if (len > kMaxNameBytes)
                fail(kInvalid, "name %d is %zu bytes long (at most %zu allowed)", first + k, len,
                     kMaxNameBytes);
            if (!is_valid_utf8(pos, len))
                fail(kInvalid, "name %d is not valid UTF-8", first + k);
            parsed[k].assign(pos, len);
            pos += len + 1;
        }
        for (int k = 0; k < n; ++k)
            table.set(first + k, std::move(parsed[k]));
    });
}

// Packs the names one after another, each with its NUL, and reports the bytes the whole range
// needs even if the buffer is smaller, so a first call can size the buffer for a second.
int getnamelist(const char *fn, KRVNprob prob, int type, char *names, int64_t bufsize, int maxbytes,
                int *bytesneeded, int first, int last)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        check_readable_space(type);
        int n = check_range(first, last, p.model.count(type));
        if (maxbytes < 0)
            fail(kInvalid, "negative maxbytes (%d)", maxbytes);
        int64_t cap = std::min<int64_t>(output("names", names, bufsize), maxbytes);
        int64_t needed = 0, pos = 0;
        bool full = false;
        for (int k = 0; k < n; ++k) {
            std::string s = p.model.name_of(type, first + k);
            int64_t len = static_cast<int64_t>(s.size()) + 1;
            needed += len;
            // Once a name does not fit, later ones are skipped even if short enough, so the output
            // is a gapless beginning of the list. With names ab, cdef and g and cap 5, only ab is
            // written, though g would fit, and needed reaches 3 + 5 + 2 = 10.
            if (full || pos + len > cap) {
                full = true;  // only whole names are written
                continue;
            }
            std::memcpy(names + pos, s.c_str(), static_cast<size_t>(len));
            pos += len;
        }
        if (needed > INT32_MAX)
            fail(kInvalid, "names need %lld bytes", (long long)needed);
        if (bytesneeded)
            *bytesneeded = static_cast<int>(needed);
    });
}

}  // namespace

extern "C" {

int KRVNaddnames(KRVNprob prob, int type, const char *names, int first, int last)
{
    return addnames("KRVNaddnames", prob, type, names, -1, 0, false, first, last);
}

int KRVNaddnames_witharraysizes(KRVNprob prob, int type, const char *names, int64_t bufsize,
                                int64_t nnames, int first, int last)
{
    // A negative bufsize would be taken by addnames for the plain form without a length, so it is
    // stopped here. The failure is raised inside problem_call, as in the other functions.
    if (bufsize < 0 || (!names && bufsize > 0)) {
        return problem_call(prob, "KRVNaddnames_witharraysizes", Access::Change, [&](Problem &) {
            fail(kInvalid, "invalid buffer size %lld for 'names'", (long long)bufsize);
        });
    }
    return addnames("KRVNaddnames_witharraysizes", prob, type, names, bufsize, nnames, true, first,
                    last);
}

int KRVNaddindexednames(KRVNprob prob, int type, const char *prefix, int ndims, const int *dims,
                        int first, int last)
{
    // Stores one rule for the whole range in place of n separate strings: position, prefix and
    // dimensions. Everything is checked first, and set_indexed is the last step.
    return problem_call(prob, "KRVNaddindexednames", Access::Change, [&](Problem &p) {
        if (type < kRowNames || type > kObjectiveNames)
            fail(kInvalid, "name type %d is not one of 1-6", type);
        NameTable &table = p.model.names(type);
        const int n = check_range(first, last, table.size());
        if (!prefix)
            fail(kInvalid, "'prefix' is NULL");
        if (ndims < 1 || ndims > kMaxIndexedDims)
            fail(kInvalid, "ndims (%d) is not in 1..%d", ndims, kMaxIndexedDims);
        if (!dims)
            fail(kInvalid, "'dims' is NULL");
        const size_t plen = std::strlen(prefix);
        if (!is_valid_utf8(prefix, plen))
            fail(kInvalid, "prefix is not valid UTF-8");
        // product is at most n after each accepted round, and n and dims[d] are ints, so the next
        // multiplication cannot overflow 64 bits. An empty range is refused, as the product is at
        // least 1.
        int64_t product = 1;
        // The longest name: the prefix, the brackets and commas, the digits of each last index.
        size_t longest = plen + static_cast<size_t>(ndims) + 1;
        for (int d = 0; d < ndims; ++d) {
            if (dims[d] < 1)
                fail(kInvalid, "dimension %d (%d) is not positive", d, dims[d]);
            product *= dims[d];
            if (product > n)
                fail(kInvalid, "the dimensions hold more than the %d names of %d..%d", n, first,
                     last);
            // Indices run from 0, so a dimension of 12 has 11 as its largest. Prefix x with
            // dimensions 3 and 12 starts at 1 + 3 and adds 1 and 2 digits, giving 7 bytes, the
            // length of x[2,11].
            longest += std::to_string(dims[d] - 1).size();
        }
        if (product != n)
            fail(kInvalid, "the dimensions hold %lld names, not the %d of %d..%d",
                 (long long)product, n, first, last);
        // The last name of the range has the largest index in every dimension, so testing its
        // length covers all the others.
        if (longest > kMaxNameBytes)
            fail(kInvalid, "name %d is %zu bytes long (at most %zu allowed)", last, longest,
                 kMaxNameBytes);
        IndexedNames block;
        block.first = first;
        block.count = n;
        block.prefix.assign(prefix, plen);
        block.dims.assign(dims, dims + ndims);
        table.set_indexed(std::move(block));
    });
}

int KRVNaddsetnames(KRVNprob prob, const char *names, int first, int last)
{
    return addnames("KRVNaddsetnames", prob, kSetNames, names, -1, 0, false, first, last);
}

int KRVNgetnames(KRVNprob prob, int type, char *names, int first, int last)
{
    return problem_call(prob, "KRVNgetnames", Access::Query, [&](Problem &p) {
        check_readable_space(type);
        int n = check_range(first, last, p.model.count(type));
        if (n > 0 && !names)
            fail(kInvalid, "'names' is NULL");
        // Slots have a fixed width taken from namelength(): a value of 2 gives 17 bytes, 16 for
        // the name and one for the NUL. The caller must provide n slots of that size, since no
        // capacity is passed.
        const size_t stride = 8 * static_cast<size_t>(p.model.namelength()) + 1;
        for (int k = 0; k < n; ++k) {
            std::string s = p.model.name_of(type, first + k);
            char *slot = names + k * stride;
            std::memcpy(slot, s.c_str(), s.size() + 1);  // stride >= longest name + 1
        }
    });
}

int KRVNgetnamesafe(KRVNprob prob, int type, int index, char *buf, int bufsize, int *needed)
{
    return problem_call(prob, "KRVNgetnamesafe", Access::Query, [&](Problem &p) {
        check_readable_space(type);
        check_index("name", index, p.model.count(type));
        if (bufsize < 0)
            fail(kInvalid, "negative bufsize (%d)", bufsize);
        std::string s = p.model.name_of(type, index);
        // The text is optional: with no buffer or a size of 0 the call only reports the length.
        // needed counts the NUL, so a name of 4 bytes gives 5.
        if (buf && bufsize > 0)
            copy_text(s, buf, static_cast<size_t>(bufsize));
        if (needed)
            *needed = static_cast<int>(s.size()) + 1;
    });
}

int KRVNgetnamelist(KRVNprob prob, int type, char *names, int maxbytes, int *bytesneeded, int first,
                    int last)
{
    return getnamelist("KRVNgetnamelist", prob, type, names, sized(names, maxbytes), maxbytes,
                       bytesneeded, first, last);
}

int KRVNgetnamelist_witharraysizes(KRVNprob prob, int type, char *names, int64_t bufsize,
                                   int64_t /*nnames*/, int maxbytes, int *bytesneeded, int first,
                                   int last)
{
    return getnamelist("KRVNgetnamelist_witharraysizes", prob, type, names, bufsize, maxbytes,
                       bytesneeded, first, last);
}

int KRVNgetindex(KRVNprob prob, int type, const char *name, int *index)
{
    return problem_call(prob, "KRVNgetindex", Access::Query, [&](Problem &p) {
        // Accepts one name space more than the read calls, the internal functions (8).
        if (type < kRowNames || type > kInternalFunctionNames)
            fail(kInvalid, "name type %d is not one of 1-8", type);
        if (!name)
            fail(kInvalid, "'name' is NULL");
        if (!index)
            fail(kInvalid, "'index' is NULL");
        *index = p.model.find_name(type, name);
    });
}

}  // extern "C"
