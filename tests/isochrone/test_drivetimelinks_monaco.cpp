// Drive-time links on the Monaco roads (cost_s, one-ways) against
// pgRouting's driving distance of 300 s from the node at (7.4199025,
// 43.7426238): which links appear, the costs at their nodes, and the length
// per band against a brute force of 1,000 pieces per link costed from the
// reference's node costs. Lengths are measured here on the sphere, segment
// by segment, independently of the library's geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "isochrone/drivetimelinks_test_util.h"
#include "isochrone/tarnex_drivetimelinks.h"
#include "support/monaco_network.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

// Compares the link pieces of a drive-time run with lengths derived from reference node costs. The
// pieces are summed per link and band, while a second table is filled by sampling points along
// each open link and costing them from its reached ends. Both tables share the key (link,
// zero-based band), so they can be compared entry by entry and then as band totals. The sphere
// helpers return lengths in radians on a unit sphere; they are used only as ratios, so no earth
// radius is needed.
double Haversine(const TFloatPoint& a, const TFloatPoint& b) {
    const double d2r = M_PI / 180, la1 = a.y * d2r, la2 = b.y * d2r;
    const double s1 = std::sin((la2 - la1) / 2), s2 = std::sin((b.x - a.x) * d2r / 2);
    return 2 * std::asin(std::sqrt(s1 * s1 + std::cos(la1) * std::cos(la2) * s2 * s2));
}

double SphereLength(const std::vector<TFloatPoint>& p) {
    double s = 0;
    for (size_t i = 1; i < p.size(); ++i) s += Haversine(p[i - 1], p[i]);
    return s;
}

class DriveTimeLinksMonaco : public MonacoCostNetworkTest {};

TEST_F(DriveTimeLinksMonaco, LinksCostsAndBandLengthsAgreeWithPgRouting) {
    const TMonacoNetwork& m = Monaco();
    int32_t start = 0;
    std::map<int32_t, double> ref;
    ASSERT_EQ(MonacoDrivingDistance300(m, start, ref), "");
    const std::vector<double> steps{100, 200, 300};
    TStepList sl;
    for (const double s : steps) sl.Add(static_cast<float>(s));
    TCalc calc(nw, false);
    calc.SetCost(0);
    calc.SetCheapest(false);
    TIntegerList NL;
    NL.Add(start);
    IsoLinkDriveTime(calc, "", gfArray, NL, {}, sl, nullptr);
    const std::vector<TLinkRecord> recs = ArrayRecords(calc);
    ASSERT_FALSE(recs.empty());

    const TNetworkGraph& graph = m.Folder.Graph;
    // Bits 9 and 10 of the attribute hold the direction: 0 is open both ways, 512 gives 1
    // (from-node to to-node only), 1024 gives 2 (the reverse) and 1536 gives 3, which is skipped
    // below.
    const auto code = [&](int32_t l) { return (m.Folder.Attributes[static_cast<size_t>(l)] >> 9) & 3; };
    // -1 marks a node outside the reference; 0 cannot, because it is a valid cost at the start.
    const auto refCost = [&](int32_t node) {
        const auto it = ref.find(node);
        return it == ref.end() ? -1.0 : it->second;
    };

    // Which links appear, and the cost at a node where a piece starts.
    std::set<int32_t> appear;
    std::map<std::pair<int32_t, int32_t>, double> written;  // (link, band) -> km
    int32_t atNode = 0;
    for (const TLinkRecord& r : recs) {
        appear.insert(r.Link);
        const size_t l = static_cast<size_t>(r.Link);
        const int32_t from = graph.Fromnode[l], to = graph.tonode[l];
        const TFloatPoint& p = r.Points.front();
        const TFloatPoint pf = m.Nodes[static_cast<size_t>(from)], pt = m.Nodes[static_cast<size_t>(to)];
        // When both ends share a coordinate, the first point cannot tell which end the piece came
        // from.
        if (!(pf == pt)) {
            // The comparison is exact, so a piece that begins partway along the link, as in a
            // later band, matches neither end and is not checked here.
            if (p == pf) {
                EXPECT_NEAR(r.Cost1, refCost(from), 1e-3) << "link " << r.Link;
                ++atNode;
            } else if (p == pt) {
                EXPECT_NEAR(r.Cost1, refCost(to), 1e-3) << "link " << r.Link;
                ++atNode;
            }
        }
        EXPECT_LE(r.Cost1, r.Cost2);
        EXPECT_LE(r.Cost2, steps[static_cast<size_t>(r.Step) - 1] + 1e-3);
        // The share of the drawn length is scaled to the link's own length. Adding matters because
        // a link reached from both ends can have two pieces in one band.
        written[{r.Link, r.Step - 1}] +=
            SphereLength(r.Points) / SphereLength(m.Shapes[l]) * graph.FLength[l];
    }
    // Guards against the node cost checks passing because hardly any piece was compared.
    EXPECT_GT(atNode, 700);

    std::map<std::pair<int32_t, int32_t>, double> brute;
    std::map<std::pair<int32_t, int32_t>, double> tolerance;
    for (int32_t l = 1; l <= m.LinkCount; ++l) {
        const size_t i = static_cast<size_t>(l);
        if (graph.FLength[i] == 0 || code(l) == 3) continue;
        const double cF = refCost(graph.Fromnode[i]), cT = refCost(graph.tonode[i]);
        const bool ft = cF >= 0 && (code(l) == 0 || code(l) == 1), tf = cT >= 0 && (code(l) == 0 || code(l) == 2);
        const double w = m.CostS[i];
        // A reach shorter than the 0.0001 guard leaves the link out.
        const bool enterable = (ft && (w == 0 || (300 - cF) / w >= 0.0001)) ||
                               (tf && (w == 0 || (300 - cT) / w >= 0.0001));
        // A mismatch is accepted only when the remaining cost is within 0.001 of the guard. With w
        // = 10 the guard lies at 0.001 remaining, so anything between 0 and 0.002 may go either
        // way.
        if (appear.count(l) != (enterable ? 1u : 0u)) {
            const bool nearGuard = (ft && w > 0 && std::abs((300 - cF) / w - 0.0001) < 1e-3 / w) ||
                                   (tf && w > 0 && std::abs((300 - cT) / w - 0.0001) < 1e-3 / w);
            EXPECT_TRUE(nearGuard) << "link " << l << " appears " << appear.count(l) << ", expected " << enterable;
        }
        for (int32_t k = 0; k < 1000; ++k) {
            const double f = (k + 0.5) / 1000;
            // The cheaper open direction wins; 1e300 stands for a closed or unreached one, so a
            // link with neither fails the limit test below.
            const double c = std::min(ft ? cF + f * w : 1e300, tf ? cT + (1 - f) * w : 1e300);
            if (!(c <= 300)) continue;
            // A cost equal to a step belongs to the band ending there: 100 gives band 0, 100.5
            // gives band 1. The limit of 300 keeps the index below 3.
            const int32_t band = static_cast<int32_t>(std::lower_bound(steps.begin(), steps.end(), c) - steps.begin());
            brute[{l, band}] += graph.FLength[i] / 1000;
        }
        // Allows two samples plus the share of the link covered by a cost difference of 0.002. For
        // w = 10 that is 0.002 + 0.0002 of the length; a free link may differ by its whole length.
        for (int32_t b = 0; b < 3; ++b)
            tolerance[{l, b}] = graph.FLength[i] * (2.0 / 1000 + (w > 0 ? std::min(1.0, 2e-3 / w) : 1.0));
    }
    // Taking the keys of both tables also catches a piece present in only one of them, which
    // counts as 0 in the other.
    std::set<std::pair<int32_t, int32_t>> keys;
    for (const auto& [k, v] : written) keys.insert(k);
    for (const auto& [k, v] : brute) keys.insert(k);
    int32_t bad = 0;
    std::vector<double> bandWritten(3), bandBrute(3);
    for (const auto& k : keys) {
        const double a = written.count(k) ? written[k] : 0, b = brute.count(k) ? brute[k] : 0;
        bandWritten[static_cast<size_t>(k.second)] += a;
        bandBrute[static_cast<size_t>(k.second)] += b;
        // The count rises for each mismatch, but only the first five are printed. A link skipped
        // in the sampling has no tolerance entry, so just 1e-9 is allowed.
        if (std::abs(a - b) > tolerance[k] + 1e-9 && ++bad <= 5)
            ADD_FAILURE() << "link " << k.first << " band " << k.second + 1 << ": " << a << " km, brute force " << b;
    }
    EXPECT_EQ(bad, 0);
    // Small deviations that all lean the same way could pass per link, so each band's total must
    // also agree within 0.2 percent.
    for (size_t b = 0; b < 3; ++b) EXPECT_NEAR(bandWritten[b], bandBrute[b], 0.002 * bandBrute[b]) << b;
}

}  // namespace
