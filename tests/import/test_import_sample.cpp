// The project's own sample road network (data/sample, written by
// scripts/generate-sample-network) imports with its z-levels: GDAL reads the
// same lines, and a breadth-first search written here finds the grid in one
// piece with the bridge, raised at both ends, apart from it.
#include <gtest/gtest.h>

#include <queue>
#include <set>

#include "import/import_test_util.h"

namespace tarnex::importtest {
namespace {

std::string SampleMif() {
    return (std::filesystem::path(KELVANE_SOURCE_DIR) / "data" / "sample" / "roads.mif").string();
}

using SampleNetwork = ImportTest;

TEST_F(SampleNetwork, ImportsWithItsZLevelsAndIsConnected) {
    const std::string mif = SampleMif();
    ASSERT_TRUE(std::filesystem::exists(mif)) << mif;
    TImport imp;
    RunImport(imp, out_, {mif}, [](TImport& i) {
        i.SetZFromField(3);
        i.SetZToField(4);
    });
    EXPECT_EQ(imp.ImportErrorList().Count(), 0);
    const std::vector<TRefLine> ref = ReadOgrLines(mif);
    TNetwork nw;
    OpenNetwork(nw, out_);
    ASSERT_EQ(static_cast<size_t>(nw.LinkCount()), ref.size());
    EXPECT_GE(nw.LinkCount(), 300);
    std::set<std::pair<double, double>> ends;
    int32_t bridge = 0;
    for (int32_t L = 1; L <= nw.LinkCount(); ++L) {
        const TFloatPointArrayEx s = nw.GetGISSection(L);
        const std::vector<TFloatPoint>& r = ref[static_cast<size_t>(L - 1)].pts;
        ASSERT_EQ(static_cast<size_t>(s.Count), r.size());
        const bool raised = !(s.Pnt[0] == r.front());
        if (raised) bridge = L;
        for (int32_t k = 1; k + 1 < s.Count; ++k) EXPECT_EQ(s.Pnt[k], r[static_cast<size_t>(k)]);
        if (!raised) {
            EXPECT_EQ(s.Pnt[s.Count - 1], r.back());
            ends.insert({r.front().x, r.front().y});
            ends.insert({r.back().x, r.back().y});
        }
    }
    ASSERT_GT(bridge, 0);
    EXPECT_EQ(static_cast<size_t>(nw.NodeCount()), ends.size() + 2);
    // Components by breadth-first search over the link ends.
    std::vector<std::vector<int32_t>> adj(static_cast<size_t>(nw.NodeCount()) + 1);
    for (int32_t L = 1; L <= nw.LinkCount(); ++L) {
        adj[static_cast<size_t>(nw.Fromnode[L])].push_back(nw.tonode[L]);
        adj[static_cast<size_t>(nw.tonode[L])].push_back(nw.Fromnode[L]);
    }
    std::vector<int> comp(adj.size(), 0);
    int count = 0;
    for (int32_t n = 1; n <= nw.NodeCount(); ++n) {
        if (comp[static_cast<size_t>(n)]) continue;
        ++count;
        std::queue<int32_t> q;
        q.push(n);
        comp[static_cast<size_t>(n)] = count;
        while (!q.empty()) {
            const int32_t u = q.front();
            q.pop();
            for (int32_t w : adj[static_cast<size_t>(u)])
                if (!comp[static_cast<size_t>(w)]) comp[static_cast<size_t>(w)] = count, q.push(w);
        }
    }
    EXPECT_EQ(count, 2);
    EXPECT_NE(comp[static_cast<size_t>(nw.Fromnode[bridge])], comp[1]);
}

}  // namespace
}  // namespace tarnex::importtest
