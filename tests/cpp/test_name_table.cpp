// The store's table of names against a plain list of every entity's current name run beside
// it: random sequences of appended entities, names given and taken back, blocks of indexed
// names, deletions, and the queries (name, given name, length, lookup, longest), in tables
// with a few names given and with many.
#include "store/model.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace krvn;

namespace {

struct Mirror {
    std::vector<std::string> given;  // "" = the default name

    std::string name(int k) const
    {
        return given[k].empty() ? "C" + std::to_string(k + 1) : given[k];
    }
    int find(const std::string &n) const
    {
        for (int k = 0; k < static_cast<int>(given.size()); ++k)
            if (name(k) == n)
                return k;
        return -1;
    }
    size_t longest() const
    {
        size_t len = 0;
        for (int k = 0; k < static_cast<int>(given.size()); ++k)
            len = std::max(len, name(k).size());
        return len;
    }
};

void expect_same(const NameTable &t, const Mirror &m, const std::vector<std::string> &probes)
{
    ASSERT_EQ(t.size(), static_cast<int>(m.given.size()));
    for (int k = 0; k < t.size(); ++k) {
        ASSERT_EQ(t.get(k), m.name(k)) << "entity " << k;
        ASSERT_EQ(t.given(k), m.given[k]) << "entity " << k;
        ASSERT_EQ(t.has_given(k), !m.given[k].empty()) << "entity " << k;
        ASSERT_EQ(t.length(k), m.name(k).size()) << "entity " << k;
    }
    for (const std::string &p : probes)
        ASSERT_EQ(t.find(p), m.find(p)) << "name " << p;
    ASSERT_EQ(t.longest(), m.longest());
}

// `naming` of the steps give a name; a few names repeat, some look like default names.
void run_sequence(unsigned seed, int steps, int naming, int max_append)
{
    std::mt19937 rng(seed);
    NameTable t("C");
    Mirror m;
    std::vector<std::string> probes = {"x", "y", "C1", "C2", "C7", "long name here", "C0"};
    auto pick_name = [&](int k) {
        switch (rng() % 5) {
        case 0: return probes[rng() % probes.size()];
        case 1: return std::string();
        case 2: return "C" + std::to_string(rng() % 12 + 1);
        default: return "n" + std::to_string(k) + "_" + std::to_string(rng() % 100);
        }
    };
    for (int step = 0; step < steps; ++step) {
        const int n = t.size();
        const int op = static_cast<int>(rng() % 100);
        if (n == 0 || op < 10) {
            const int add = static_cast<int>(rng() % max_append) + 1;
            t.append(add);
            m.given.resize(m.given.size() + add);
        }
        else if (op < 10 + naming) {
            const int k = static_cast<int>(rng() % n);
            std::string s = pick_name(k);
            t.set(k, s);
            m.given[k] = s;
        }
        else if (op < 95) {
            // names by rule: prefix(i,j) over a block of dims[0] x dims[1] entities
            const int d0 = static_cast<int>(rng() % 3) + 1, d1 = static_cast<int>(rng() % 4) + 1;
            if (d0 * d1 > n)
                continue;
            const int first = static_cast<int>(rng() % (n - d0 * d1 + 1));
            IndexedNames b;
            b.first = first;
            b.count = d0 * d1;
            b.prefix = rng() % 2 ? "v" : "x";
            b.dims = {d0, d1};
            for (int i = 0; i < d0; ++i)
                for (int j = 0; j < d1; ++j)
                    m.given[first + i * d1 + j] =
                        b.prefix + "(" + std::to_string(i) + "," + std::to_string(j) + ")";
            t.set_indexed(b);
        }
        else {
            std::vector<int> deleted;
            for (int k = 0; k < n; ++k)
                if (rng() % 6 == 0)
                    deleted.push_back(k);
            t.renumber(Renumbering::deleting(n, deleted));
            Mirror kept;
            for (int k = 0; k < n; ++k)
                if (std::find(deleted.begin(), deleted.end(), k) == deleted.end())
                    kept.given.push_back(m.given[k]);
            m = kept;
        }
        if (step % 7 == 0 || step == steps - 1)
            expect_same(t, m, probes);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(NameTable, FewNamesInLargeTables)
{
    for (unsigned seed = 1; seed <= 30; ++seed) {
        run_sequence(seed, 200, 20, 400);
        if (HasFatalFailure())
            return;
    }
}

TEST(NameTable, ManyNamesInSmallTables)
{
    for (unsigned seed = 100; seed <= 130; ++seed) {
        run_sequence(seed, 600, 80, 30);
        if (HasFatalFailure())
            return;
    }
}

TEST(NameTable, NamesPastTheMapIntoOnePerEntity)
{
    // Hundreds of names in a table of thousands, then changed, taken back and looked up.
    NameTable t("C");
    Mirror m;
    t.append(3000);
    m.given.resize(3000);
    std::vector<std::string> probes;
    for (int k = 0; k < 3000; k += 7) {
        const std::string s = "c" + std::to_string(k % 500);
        t.set(k, s);
        m.given[k] = s;
        if (k % 350 == 0)
            probes.push_back(s);
    }
    probes.push_back("C2");
    probes.push_back("C3000");
    expect_same(t, m, probes);
    for (int k = 0; k < 3000; k += 14) {
        t.set(k, "");
        m.given[k].clear();
    }
    t.append(5);
    m.given.resize(3005);
    expect_same(t, m, probes);
}

}  // namespace
