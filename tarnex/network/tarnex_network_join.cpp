// Link chaining: links merged into chains written as one polyline each, by
// equal values only (topology 0), as connected groups of equal links (1), as
// the chains between junctions (2) or through nodes where only cul-de-sac
// links branch off (3). Each turn set is written again with its links
// renumbered to the chains.
//
// Every walk ends: the walks along degree-2 nodes stop at a link already
// taken (a ring without junctions comes round to its first link), and the
// group walks keep their own stack instead of recursing.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_integerlist.h"
#include "network/tarnex_network.h"
#include "network/tarnex_network_exportframe.h"
#include "network/tarnex_roadnamefile.h"
#include "network/tarnex_turn.h"

namespace tarnex {

namespace {

class TJoiner {
public:
    TJoiner(TNetwork& nw, TGISWriter* w, int32_t RoadFileID, bool attributes, TIntegerArray& IA, TIntegerArray* map)
        : nw(nw), w(w), RoadFileID(RoadFileID), attributes(attributes), IA(IA), map(map) {}

    bool Match(int32_t a, int32_t b) const {
        if (attributes && nw.Fattribute[static_cast<size_t>(a)] != nw.Fattribute[static_cast<size_t>(b)]) return false;
        if (RoadFileID != 0 && Names()->RoadNameID1(a) != Names()->RoadNameID1(b)) return false;
        return true;
    }
    int32_t Degree(int32_t n) const { return nw.Degree_raw(n); }
    int32_t LinkAt(int32_t n, int32_t k) const {
        return std::abs(nw.FNodearray[static_cast<size_t>(k)][static_cast<size_t>(n)]);
    }
    // The other link at a node of degree 2.
    int32_t OtherLink(int32_t n, int32_t current) const {
        const int32_t a = LinkAt(n, 1), b = LinkAt(n, 2);
        return a == current ? b : a;
    }
    bool Taken(int32_t L) const { return IA[static_cast<size_t>(L)] != 0; }

    void Append(int32_t L, int32_t from) {
        IA[static_cast<size_t>(L)] = ID;
        chain.push_back(nw.Fromnode[static_cast<size_t>(L)] == from ? L : -L);
        nw.ProgressExecute(++appended - 1);
    }
    int32_t ChainStart() const {
        const int32_t l = chain.front();
        return l > 0 ? nw.Fromnode[static_cast<size_t>(l)] : nw.tonode[static_cast<size_t>(-l)];
    }
    int32_t ChainEnd() const {
        const int32_t l = chain.back();
        return l > 0 ? nw.tonode[static_cast<size_t>(l)] : nw.Fromnode[static_cast<size_t>(-l)];
    }

    void Close() {
        if (chain.empty()) return;
        if (w) {
            std::string text = std::to_string(ID);
            const int32_t first = std::abs(chain.front());
            if (RoadFileID != 0) text += "," + QuotedAttribute(Names()->RoadName1(first));
            if (attributes) text += "," + std::to_string(nw.Fattribute[static_cast<size_t>(first)]);
            const int32_t n = static_cast<int32_t>(chain.size());
            w->AddObject(n, false, text);
            bool allNegative = true;
            for (const int32_t l : chain) allNegative = allNegative && l < 0;
            if (allNegative) {
                // Drawn from the last link to the first, each as digitised.
                for (int32_t k = 0; k < n; ++k) w->AddSection(k + 1, nw.GetGISSection(-chain[static_cast<size_t>(n - 1 - k)]));
            } else {
                for (int32_t k = 0; k < n; ++k) {
                    const int32_t l = chain[static_cast<size_t>(k)];
                    TFloatPointArrayEx s = nw.GetGISSection(std::abs(l));
                    if (l < 0) TNetwork::SwapList(s);
                    w->AddSection(k + 1, s);
                }
            }
        }
        if (map)
            for (const int32_t l : chain) (*map)[static_cast<size_t>(std::abs(l))] = ID;
        ++ID;
        chain.clear();
    }

    // A ring (chain of two or more links that ends where it starts) is closed
    // in two halves, split where the running length comes nearest to half.
    void CloseSplitRing() {
        if (chain.size() < 2 || ChainStart() != ChainEnd()) {
            Close();
            return;
        }
        float T = 0;
        for (const int32_t l : chain) T += nw.FLength[static_cast<size_t>(std::abs(l))];
        float S = 0;
        size_t best = 0;
        double bestDiff = 0;
        for (size_t k = 0; k < chain.size(); ++k) {
            S += nw.FLength[static_cast<size_t>(std::abs(chain[k]))];
            const double diff = std::fabs(static_cast<double>(S) - static_cast<double>(T) / 2);
            if (k == 0 || diff < bestDiff) best = k, bestDiff = diff;
        }
        std::vector<int32_t> second(chain.begin() + static_cast<ptrdiff_t>(best) + 1, chain.end());
        chain.resize(best + 1);
        Close();
        for (const int32_t l : second) IA[static_cast<size_t>(std::abs(l))] = ID;
        chain = std::move(second);
        Close();
    }

    TNetwork& nw;
    TGISWriter* w;
    int32_t RoadFileID;
    bool attributes;
    TIntegerArray& IA;
    TIntegerArray* map;
    std::vector<int32_t> chain;
    int32_t ID = 1;
    int32_t appended = 0;

private:
    const TRoadNameFile* Names() const { return nw.RoadNameFile(RoadFileID); }
};

// Topology 0: each pass closes one object with every remaining link that
// matches the pass's reference, in runs of connected links.
void JoinEqual(TJoiner& j) {
    TNetwork& nw = j.nw;
    nw.SetProgressMaxValue(nw.FLinkCount);
    bool took = true;
    while (took) {
        took = false;
        int32_t ref = 0;
        for (int32_t H = 1; H <= nw.FLinkCount; ++H) {
            if (nw.FLength[static_cast<size_t>(H)] == 0 || j.Taken(H)) continue;
            if (ref == 0) ref = H;
            if (!j.Match(H, ref)) continue;
            // Walk back along degree-2 nodes while the links match and are
            // free; coming round to H ends the walk on a ring.
            int32_t current = H, node = nw.Fromnode[static_cast<size_t>(H)];
            while (j.Degree(node) == 2) {
                const int32_t prev = j.OtherLink(node, current);
                if (prev == H || j.Taken(prev) || !j.Match(prev, ref)) break;
                node = nw.OtherNode_raw(prev, node);
                current = prev;
            }
            // node is now the far end of current, seen from the walk back.
            const int32_t first = current;
            j.Append(first, node);
            int32_t at = nw.OtherNode_raw(first, node);
            current = first;
            while (j.Degree(at) == 2) {
                const int32_t next = j.OtherLink(at, current);
                if (j.Taken(next) || !j.Match(next, ref)) break;
                j.Append(next, at);
                at = nw.OtherNode_raw(next, at);
                current = next;
            }
            took = true;
        }
        if (ref != 0) j.Close();
    }
}

// The depth-first visits of topologies 1 and 3 keep their frames (node,
// next adjacency slot) on a stack of their own, in the order a recursive
// visit would take them.
struct TVisitFrame {
    int32_t n;
    int32_t k;
};

// Topology 1: from each node, the connected group of free links that match
// the group's first link, walking on through nodes of degree 2 and branching
// at nodes of higher degree.
void JoinGroups(TJoiner& j) {
    TNetwork& nw = j.nw;
    nw.SetProgressMaxValue(nw.FNodeCount);
    std::vector<TVisitFrame> stack;
    for (int32_t start = 1; start <= nw.FNodeCount; ++start) {
        int32_t ref = 0;
        stack.assign(1, {start, 1});
        while (!stack.empty()) {
            TVisitFrame& f = stack.back();
            if (f.k > j.Degree(f.n)) {
                stack.pop_back();
                continue;
            }
            const int32_t n = f.n;
            const int32_t L = j.LinkAt(n, f.k++);
            if (j.Taken(L)) continue;
            if (ref == 0) ref = L;
            if (!j.Match(L, ref)) continue;
            j.Append(L, n);
            int32_t current = L, at = nw.OtherNode_raw(L, n);
            while (j.Degree(at) == 2) {
                const int32_t next = j.OtherLink(at, current);
                if (j.Taken(next) || !j.Match(next, ref)) break;
                j.Append(next, at);
                at = nw.OtherNode_raw(next, at);
                current = next;
            }
            if (j.Degree(at) > 2) stack.push_back({at, 1});
        }
        j.Close();
    }
}

// Topology 2: chains between nodes of degree other than 2, then the rings
// without any junction.
void JoinBetweenJunctions(TJoiner& j) {
    TNetwork& nw = j.nw;
    nw.SetProgressMaxValue(nw.FNodeCount);
    auto runFrom = [&](int32_t L, int32_t n) {
        j.Append(L, n);
        int32_t current = L, at = nw.OtherNode_raw(L, n);
        while (j.Degree(at) == 2) {
            const int32_t next = j.OtherLink(at, current);
            if (j.Taken(next)) break;
            if (!j.Match(next, current)) j.CloseSplitRing();
            j.Append(next, at);
            at = nw.OtherNode_raw(next, at);
            current = next;
        }
        j.CloseSplitRing();
    };
    for (int32_t n = 1; n <= nw.FNodeCount; ++n) {
        if (j.Degree(n) == 2) continue;
        for (int32_t k = 1; k <= j.Degree(n); ++k) {
            const int32_t L = j.LinkAt(n, k);
            if (!j.Taken(L)) runFrom(L, n);
        }
    }
    for (int32_t H = 1; H <= nw.FLinkCount; ++H)
        if (nw.FLength[static_cast<size_t>(H)] != 0 && !j.Taken(H)) runFrom(H, nw.Fromnode[static_cast<size_t>(H)]);
}

// Topology 3: from each free link, every matching link reachable through
// nodes where at most two links are not cul-de-sac links.
void JoinThroughCulDeSacs(TJoiner& j) {
    TNetwork& nw = j.nw;
    nw.SetProgressMaxValue(nw.FNodeCount);
    auto passable = [&](int32_t n) {
        int32_t cds = 0;
        for (int32_t k = 1; k <= j.Degree(n); ++k) cds += nw.CulDeSacBits().GetBit(j.LinkAt(n, k)) ? 1 : 0;
        return j.Degree(n) - cds <= 2;
    };
    std::vector<TVisitFrame> stack;
    auto visit = [&](int32_t start, int32_t ref) {
        if (!passable(start)) return;
        stack.assign(1, {start, 1});
        while (!stack.empty()) {
            TVisitFrame& f = stack.back();
            if (f.k > j.Degree(f.n)) {
                stack.pop_back();
                continue;
            }
            const int32_t n = f.n;
            const int32_t L = j.LinkAt(n, f.k++);
            if (j.Taken(L) || !j.Match(L, ref)) continue;
            j.Append(L, n);
            const int32_t far = nw.OtherNode_raw(L, n);
            if (passable(far)) stack.push_back({far, 1});
        }
    };
    for (int32_t H = 1; H <= nw.FLinkCount; ++H) {
        if (nw.FLength[static_cast<size_t>(H)] == 0 || j.Taken(H)) continue;
        j.Append(H, nw.Fromnode[static_cast<size_t>(H)]);
        visit(nw.Fromnode[static_cast<size_t>(H)], H);
        visit(nw.tonode[static_cast<size_t>(H)], H);
        j.Close();
    }
}

}  // namespace

void TNetwork::Join(const std::string& filename, TGISFormat GF, int32_t topology, int32_t RoadFileID,
                    bool attributes, TIntegerArray& IA) {
    IA.clear();
    CheckOpen();
    if (RoadFileID != 0) CheckRoadNameFile(RoadFileID);
    if (topology < 0 || topology > 3) throw EOutOfRange(Format("Topology must be 0 to 3: %d", {topology}));
    if (topology == 0 && RoadFileID == 0 && !attributes)
        throw EOutOfRange(
            "One of parameters Topology, RoadFileID and Attributes should be set. (0,0,false) is not allowed.");
    IA.assign(static_cast<size_t>(FLinkCount) + 1, 0);
    ProgressExecuteZero();
    SetProgressStart(0);
    SetProgressStop(100);
    std::optional<TIntegerArray> map;
    if (TurnSetCount() > 0) map.emplace(static_cast<size_t>(FLinkCount) + 1, 0);

    std::unique_ptr<TExportFrame> frame;
    TGISWriter* w = nullptr;
    if (!filename.empty()) {
        frame = std::make_unique<TExportFrame>(*this, filename, GF);
        w = &frame->W();
        w->SetOptimizePLinesSections(true);
        w->StartHeader(1 + (RoadFileID != 0 ? 1 : 0) + (attributes ? 1 : 0), otPline);
        w->AddField("ID", gfInteger, 0, 0);
        if (RoadFileID != 0)
            w->AddField("Roadname" + std::to_string(RoadFileID), gfChar,
                        static_cast<uint8_t>(std::clamp(RoadNameMaxWidth(RoadFileID, w->Codepage()), 1, 254)), 0);
        if (attributes) w->AddField("Attribute", gfInteger, 5, 0);
    }
    TJoiner j(*this, w, RoadFileID, attributes, IA, map ? &*map : nullptr);
    switch (topology) {
        case 0: JoinEqual(j); break;
        case 1: JoinGroups(j); break;
        case 2: JoinBetweenJunctions(j); break;
        default: JoinThroughCulDeSacs(j); break;
    }
    if (frame) frame->Finish();
    ProgressExecuteZero();
    // The turn files name the chains; without a layer name there is no
    // place to put them.
    if (map && !filename.empty())
        for (int32_t n = 0; n < TurnSetCount(); ++n)
            FTurnList[static_cast<size_t>(n)]->ExportTxt(filename + "_" + std::to_string(n) + ".turn", *map);
}

}  // namespace tarnex
