// The shared rows of sparse products and of element-wise operations, and the building of an
// expression's own linear map from them.
#include "model/shared_rows.h"

#include "model/expression.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

namespace korvex {

void shared_rows_release(SharedRows *rows) noexcept
{
    if (--rows->holders > 0)
        return;
    for (VarObject *v : rows->vars)
        Py_DECREF(reinterpret_cast<PyObject *>(v));
    delete rows;
}

VarObject *shared_row_first_variable(const SharedRows *rows, int64_t row) noexcept
{
    const int64_t end = rows->starts[static_cast<size_t>(row) + 1];
    for (int64_t k = rows->starts[static_cast<size_t>(row)]; k < end; ++k)
        if (rows->coefs[static_cast<size_t>(k)] != 0.0)
            return rows->vars[static_cast<size_t>(rows->positions[static_cast<size_t>(k)])];
    return nullptr;
}

const int32_t *SharedRowColumns::columns(SharedRows *rows, const void *prob)
{
    if (rows != rows_) {
        cols_.resize(rows->vars.size());
        for (size_t i = 0; i < rows->vars.size(); ++i) {
            const VarObject *v = rows->vars[i];
            cols_[i] = v->problem == prob ? static_cast<int32_t>(v->index) : -1;
        }
        if (rows_)
            shared_rows_release(rows_);
        rows_ = shared_rows_hold(rows);
    }
    return cols_.data();
}

void SharedRowColumns::forget() noexcept
{
    if (rows_)
        shared_rows_release(rows_);
    rows_ = nullptr;
    cols_.clear();
}

void expression_use_shared_row(PyObject *expression, SharedRows *rows, int64_t row) noexcept
{
    ExpressionObject *e = as_expression(expression);
    e->rows = shared_rows_hold(rows);
    e->row = row;
    rows->private_rows = false;  // the row may have another reader now
}

bool scale_private_row(ExpressionObject *e, double x) noexcept
{
    SharedRows *rows = e->rows;
    if (!rows || !rows->private_rows)
        return false;
    const auto begin = static_cast<size_t>(rows->starts[static_cast<size_t>(e->row)]);
    const auto end = static_cast<size_t>(rows->starts[static_cast<size_t>(e->row) + 1]);
    // A product that underflows to zero leaves the map, which stays (empty if it was the last
    // term): the map's own scaling does that.
    for (size_t k = begin; k < end; ++k)
        if (rows->coefs[k] != 0.0 && rows->coefs[k] * x == 0.0)
            return false;
    for (size_t k = begin; k < end; ++k)
        rows->coefs[k] *= x;
    return true;
}

LinearTermMap *shared_row_map(const SharedRows *rows, int64_t row)
{
    if (rows->from_sum)
        return sum_row_map(rows);
    const int64_t begin = rows->starts[static_cast<size_t>(row)];
    const int64_t end = rows->starts[static_cast<size_t>(row) + 1];
    // Sized and filled as the product's own accumulation does, so the map is the same one.
    constexpr float kSliceLoadFactor = 0.9f;
    LinearTermMap *map = nullptr;
    try {
        for (int64_t k = begin; k < end; ++k) {
            const double c = rows->coefs[static_cast<size_t>(k)];
            if (c == 0.0)
                continue;
            if (!map) {
                map = linmap_new_sized(static_cast<size_t>(end - begin), kSliceLoadFactor);
                if (!map)
                    throw std::bad_alloc();
            }
            linmap_add(map,
                       rows->vars[static_cast<size_t>(rows->positions[static_cast<size_t>(k)])], c);
        }
    }
    catch (...) {
        if (map)
            linmap_free(&map);
        throw;
    }
    return map;
}

void materialize_linear(ExpressionObject *e)
{
    SharedRows *rows = e->rows;
    e->linear_map = shared_row_map(rows, e->row);
    e->rows = nullptr;
    e->row = 0;
    shared_rows_release(rows);
}

size_t linear_term_count(ExpressionObject *e)
{
    const SharedRows *rows = e->rows;
    if (!rows || rows->from_sum) {
        const LinearTermMap *map = e->linear();
        return map ? map->size() : 0;
    }
    return shared_row_nonzeros(rows, e->row);
}

namespace {

// Whether reading an expression's terms builds a map that the expression then keeps: a long
// row (of Sum, or of a product) would be built again on every read.
bool keeps_built_map(const ExpressionObject *e)
{
    return e->rows->from_sum ||
           shared_row_size(e->rows, e->row) > static_cast<int64_t>(SharedRowWriter::kMaxTerms);
}

}  // namespace

LinearTermSource::LinearTermSource(ExpressionObject *e)
{
    if (e->rows && !keeps_built_map(e)) {
        rows_ = e->rows;
        begin_ = static_cast<size_t>(rows_->starts[static_cast<size_t>(e->row)]);
        end_ = static_cast<size_t>(rows_->starts[static_cast<size_t>(e->row) + 1]);
        count_ = shared_row_nonzeros(rows_, e->row);
    }
    else {
        map_ = e->linear();
    }
}

void merge_linear(ExpressionObject *dst, const LinearTermSource &src, double x)
{
    LinearTermMap *map = linmap_own(&dst->linear());
    if (!map)
        throw std::bad_alloc();
    ensure_capacity(map, map->size() + src.size());
    src.each([&](VarObject *v, double c) { linmap_add(map, v, x * c); });
}

LinearTermsRead::LinearTermsRead(ExpressionObject *e)
    : built_(e->rows && !keeps_built_map(e) ? shared_row_map(e->rows, e->row) : nullptr),
      map_(built_ ? built_ : e->linear())
{
}

LinearTermsRead::~LinearTermsRead()
{
    if (built_)
        linmap_free(&built_);
}

SharedRowWriter::~SharedRowWriter()
{
    if (rows_)
        shared_rows_release(rows_);
}

void SharedRowWriter::reserve_for(size_t terms)
{
    std::vector<VarObject *> &vars = rows_->vars;
    if (vars.size() + terms <= vars.capacity())
        return;
    // Sized from the first row for all the rows to come (the rows of an element-wise operation
    // have the same length as a rule), doubling beyond that.
    const size_t wanted =
        std::max(vars.size() + terms, vars.empty() ? terms * expected_rows_ : 2 * vars.capacity());
    vars.reserve(wanted);
    rows_->positions.reserve(wanted);
    rows_->coefs.reserve(wanted);
}

void SharedRowWriter::make_room(size_t terms)
{
    // Positions are 32-bit: a block that could not take the row is left for a new one.
    constexpr size_t kMaxEntries = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    if (rows_ && rows_->vars.size() + terms > kMaxEntries) {
        shared_rows_release(rows_);
        rows_ = nullptr;
    }
    if (!rows_) {
        auto *block = new SharedRows();
        block->holders = 1;
        block->private_rows = true;
        try {
            block->starts.reserve(expected_rows_ + 1);
            block->starts.push_back(0);
        }
        catch (...) {
            delete block;
            throw;
        }
        rows_ = block;
    }
    reserve_for(terms);
    if (rows_->starts.size() == rows_->starts.capacity())
        rows_->starts.reserve(2 * rows_->starts.size());
}

void SharedRowWriter::push_term(VarObject *v, double c) noexcept
{
    Py_INCREF(reinterpret_cast<PyObject *>(v));
    rows_->positions.push_back(static_cast<int32_t>(rows_->vars.size()));
    rows_->vars.push_back(v);
    rows_->coefs.push_back(c);
}

void SharedRowWriter::end_row(ExpressionObject *e) noexcept
{
    rows_->starts.push_back(static_cast<int64_t>(rows_->vars.size()));
    e->rows = shared_rows_hold(rows_);
    e->row = static_cast<int64_t>(rows_->starts.size()) - 2;
}

bool SharedRowWriter::worth_a_row(size_t terms)
{
    // Bytes of a row (its entries and its start) against those of the map it replaces: the
    // object with up to LinearTermMap::kInline terms in it, and a flat array beyond that.
    constexpr size_t kEntryBytes = sizeof(VarObject *) + sizeof(int32_t) + sizeof(double);
    constexpr size_t kMapBytes = sizeof(LinearTermMap);
    constexpr size_t kFlatBytes =
        LinearTermMap::kFlatMax * sizeof(LinearTermMap::value_type) + kMapBytes;
    const size_t row = terms * kEntryBytes + sizeof(int64_t);
    return terms > 0 && terms <= kMaxTerms &&
           row < (terms <= LinearTermMap::kInline ? kMapBytes : kFlatBytes);
}

bool SharedRowWriter::take(ExpressionObject *e)
{
    LinearTermMap *map = e->linear_map;
    if (e->rows || !map || e->quadratic || e->unlinked_ids || map->sharers != 0 ||
        map->hash_table() || !worth_a_row(map->size()))
        return false;
    make_room(map->size());
    // Nothing below allocates: the arrays have room for the row.
    for (const auto &item : *map)
        push_term(item.first, item.second);
    linmap_free(&e->linear_map);
    end_row(e);
    return true;
}

void SharedRowWriter::append(ExpressionObject *e, VarObject *const *vars, const double *coefs,
                             size_t terms)
{
    make_room(terms);
    for (size_t k = 0; k < terms; ++k)
        push_term(vars[k], coefs[k]);
    end_row(e);
}

}  // namespace korvex
