// TRouteCalc: the road-name test. Random routes are searched for a name
// that is interrupted (A, then other names, then A again); the links in such
// a gap are written with the shortest gap they were found in and the name
// around it as the suggestion.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_random.h"
#include "network/tarnex_network.h"
#include "network/tarnex_network_exportframe.h"
#include "search/tarnex_routecalc.h"

namespace tarnex {

void TRouteCalc::RoadNameTest(const std::string& filename, TGISFormat GF, int32_t RoadFileID, int32_t NumOfRoutes) {
    TRandom r;
    r.Randomize();
    RoadNameTestSeeded(filename, GF, RoadFileID, NumOfRoutes, r.State());
}

// Gap scan of one route (positions 1 .. n): from the end of each run of one
// name, the nearest later position with that name closes a gap over the
// positions between. Example: names A A B C B A D give B C B (positions 3
// to 5) gap 3 with suggestion A; then the B at 3 finds B at 5, so C (4)
// gets gap 1 with suggestion B.
void TRouteCalc::RoadNameTestSeeded(const std::string& filename, TGISFormat GF, int32_t RoadFileID,
                                    int32_t NumOfRoutes, int64_t Seed) {
    PrepareSearch(true);
    TNetwork& nw = Network();
    nw.CheckRoadNameFile(RoadFileID);
    if (NumOfRoutes <= 0) throw Exception("NumOfRoutes should be >0");
    const int32_t L = nw.LinkCount();
    std::vector<int32_t> count(static_cast<size_t>(L) + 1, 0), suggestion(static_cast<size_t>(L) + 1, 0);
    std::vector<int32_t> link, name, gap, sugg;
    TRandom random;
    random.SetSeed(Seed);
    // With fewer than two nodes no route can be drawn: the layer is written
    // empty instead of drawing for ever.
    const int32_t draws = nw.NodeCount() >= 2 ? NumOfRoutes : 0;
    for (int32_t d = 0; d < draws; ++d) {
        const int32_t node1 = nw.RandomNode(random);
        int32_t node2 = node1;
        while (node2 == node1) node2 = nw.RandomNode(random);
        if (!(Route(node1, node2) > 0)) continue;
        const TRoute route = BuildRoute(node2);
        const int32_t n = static_cast<int32_t>(route.links.size());
        if (n < 3) continue;
        link.assign(static_cast<size_t>(n) + 1, 0);
        name.assign(static_cast<size_t>(n) + 1, 0);
        gap.assign(static_cast<size_t>(n) + 1, 0);
        sugg.assign(static_cast<size_t>(n) + 1, 0);
        for (int32_t i = 1; i <= n; ++i) {
            link[static_cast<size_t>(i)] = std::abs(route.links[static_cast<size_t>(i) - 1]);
            name[static_cast<size_t>(i)] = nw.Link2RoadNameID(RoadFileID, link[static_cast<size_t>(i)]);
        }
        int32_t pos = 1;
        while (pos < n) {
            while (pos + 1 < n && name[static_cast<size_t>(pos) + 1] == name[static_cast<size_t>(pos)]) ++pos;
            if (pos + 1 < n) {
                for (int32_t k = pos + 2; k <= n; ++k) {
                    if (name[static_cast<size_t>(k)] != name[static_cast<size_t>(pos)]) continue;
                    for (int32_t m = pos + 1; m < k; ++m) {
                        gap[static_cast<size_t>(m)] = k - pos - 1;
                        sugg[static_cast<size_t>(m)] = name[static_cast<size_t>(k)];
                    }
                    break;
                }
            }
            ++pos;
        }
        for (int32_t i = 1; i <= n; ++i) {
            const int32_t g = gap[static_cast<size_t>(i)];
            if (g == 0) continue;
            int32_t& c = count[static_cast<size_t>(link[static_cast<size_t>(i)])];
            if (c == 0 || c > g) {
                c = g;
                suggestion[static_cast<size_t>(link[static_cast<size_t>(i)])] = sugg[static_cast<size_t>(i)];
            }
        }
    }

    TExportFrame frame(nw, filename, GF);
    TGISWriter& w = frame.W();
    // The field width is one byte: longer names are cut by the writer.
    const auto width = static_cast<uint8_t>(std::clamp(nw.RoadNameMaxWidth(RoadFileID, w.Codepage()), 1, 254));
    w.StartHeader(4, otPline);
    w.AddField("ID", gfInteger, 9, 0);
    w.AddField("Count", gfInteger, 9, 0);
    w.AddField("RoadName", gfChar, width, 0);
    w.AddField("Suggestion", gfChar, width, 0);
    TFloatPointArrayEx polyline;
    for (int32_t k = 1; k <= L; ++k) {
        if (count[static_cast<size_t>(k)] == 0 || nw.AttributeGetBit_raw(k, 11)) continue;
        w.AddObject(1, false,
                    std::to_string(k) + "," + std::to_string(count[static_cast<size_t>(k)]) + "," +
                        QuotedAttribute(nw.Link2RoadName(RoadFileID, k)) + "," +
                        QuotedAttribute(nw.RoadNameID2RoadName(RoadFileID, suggestion[static_cast<size_t>(k)])));
        nw.GetGISSection_raw(k, polyline);
        w.AddSection(0, polyline);
    }
    frame.Finish();
}

}  // namespace tarnex
