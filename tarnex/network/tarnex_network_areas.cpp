// TNetwork: the analyses made when a network opens: length alpha, cul-de-sac
// links, no-drive-through areas with their exits, duplicate links.
#include <cstdlib>
#include <vector>

#include "network/tarnex_arealist.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_integerlist.h"
#include "network/tarnex_network.h"

namespace tarnex {

namespace {
constexpr uint16_t NoDriveThroughBit = 1u << 8;
}

// ---- length alpha -------------------------------------------------------------------------------

// The A* factor for distance searches: no link is shorter than its crow-fly
// distance times the alpha, so crow-fly x alpha never overestimates.
void TNetwork::ComputeLengthAlpha() {
    // The threshold is the double 0.999, not the single 0.999f just above
    // it: a ratio that rounds to 0.999f counts as a straight link.
    constexpr double Straight = 0.999;
    float alpha = 0;
    for (int32_t l = 1; l <= FLinkCount && alpha <= Straight; ++l) {
        const float len = FLength[static_cast<size_t>(l)];
        if (len == 0) continue;
        const float ratio = static_cast<float>(
            DistanceBetweenNodes_raw(Fromnode[static_cast<size_t>(l)], tonode[static_cast<size_t>(l)]) / len);
        if (ratio > alpha) alpha = ratio;
    }
    if (alpha > Straight) alpha = 1;
    FLengthAlpha = alpha;
}

// ---- cul-de-sacs --------------------------------------------------------------------------------

// Walks inward from every dead end, marking links, while the node reached
// leaves exactly one way on. What gets marked are the trees that hang off the
// rest of the network (everything outside its 2-core). Example: a triangle
// A-B-C with a tail C-D-E. From E: mark D-E; D has degree 2, go on along C-D
// and mark it; C has two unmarked links (to A and B), stop. The triangle stays
// unmarked.
void TNetwork::FindCulDeSacLinks() {
    const auto entry = [this](int32_t node, int32_t slot) {
        return std::abs(FNodearray[static_cast<size_t>(slot)][static_cast<size_t>(node)]);
    };
    for (int32_t c = FirstDeadEndNode(); c <= FNodeCount; ++c) {
        int32_t node = c;
        int32_t slot = 1;
        // A walk follows a path: it cannot take more steps than there are links.
        for (int32_t steps = 0; steps <= FLinkCount; ++steps) {
            const int32_t link = entry(node, slot);
            FCDS.SetBit2(link, true);
            node = OtherNode_raw(link, node);
            const int32_t d = Degree_raw(node);
            if (d == 2) {
                slot = entry(node, 1) == link ? 2 : 1;
                continue;
            }
            int32_t unmarked = 0;
            for (int32_t k = 1; k <= d; ++k)
                if (!FCDS.GetBit(entry(node, k))) {
                    ++unmarked;
                    slot = k;
                }
            if (unmarked != 1) break;
        }
    }
}

bool TNetwork::GetCulDeSac(int32_t link) const {
    CheckOpen();
    // The range messages of CheckLinkRange.
    if (link < 1) throw EOutOfRange(Format("Link-ID must be >=1: %d", {link}));
    if (link > FLinkCount) throw EOutOfRange(Format("Link-ID must be <=%d: %d", {FLinkCount, link}));
    return FCDS.GetBit(link);
}

void TNetwork::NonCulDeSacNodes(TIntegerList& NonCDSnodes) const {
    if (FNodeCount == 0) return;
    std::vector<bool> hit(static_cast<size_t>(FNodeCount) + 1, false);
    int32_t n = 0;
    const auto mark = [&](int32_t node) {
        if (node < 1 || node > FNodeCount || hit[static_cast<size_t>(node)]) return;
        hit[static_cast<size_t>(node)] = true;
        ++n;
    };
    for (int32_t l = 1; l <= FLinkCount; ++l) {
        if (FLength[static_cast<size_t>(l)] == 0 || FCDS.GetBit(l)) continue;
        mark(Fromnode[static_cast<size_t>(l)]);
        mark(tonode[static_cast<size_t>(l)]);
    }
    NonCDSnodes.SetCapacity(NonCDSnodes.Count() + n);
    for (int32_t node = 1; node <= FNodeCount; ++node)
        if (hit[static_cast<size_t>(node)]) NonCDSnodes.Add(node);
}

// ---- no-drive-through areas ---------------------------------------------------------------------

// Every link with bit 8 and no area yet that is reachable from node over such
// links joins areaID. An explicit stack: an area may be as large as the network.
void TNetwork::FloodNoDriveThroughArea(int32_t node, int32_t areaID) {
    std::vector<int32_t> stack{node};
    while (!stack.empty()) {
        const int32_t n = stack.back();
        stack.pop_back();
        const int32_t d = Degree_raw(n);
        for (int32_t k = 1; k <= d; ++k) {
            const int32_t l = std::abs(FNodearray[static_cast<size_t>(k)][static_cast<size_t>(n)]);
            if (!(Fattribute[static_cast<size_t>(l)] & NoDriveThroughBit) || FAreaList->GetArea(l) != 0) continue;
            FAreaList->Add(l, areaID);
            stack.push_back(OtherNode_raw(l, n));
        }
    }
}

// Gives bit 8 and areaID to every link without bit 8 reachable from node over
// links without it: the dead-end trees that can be entered only from an area.
void TNetwork::AddCulDeSacToArea(int32_t node, int32_t areaID) {
    std::vector<int32_t> stack{node};
    while (!stack.empty()) {
        const int32_t n = stack.back();
        stack.pop_back();
        const int32_t d = Degree_raw(n);
        for (int32_t k = 1; k <= d; ++k) {
            const int32_t l = std::abs(FNodearray[static_cast<size_t>(k)][static_cast<size_t>(n)]);
            uint16_t& w = Fattribute[static_cast<size_t>(l)];
            if (w & NoDriveThroughBit) continue;
            w = static_cast<uint16_t>(w | NoDriveThroughBit);
            FAreaList->Add(l, areaID);
            stack.push_back(OtherNode_raw(l, n));
        }
    }
}

void TNetwork::BuildNoDriveThroughAreas() {
    FAreaList = std::make_unique<TAreaList>();
    int32_t areas = 0;
    for (int32_t l = 1; l <= FLinkCount; ++l) {
        if (FLength[static_cast<size_t>(l)] == 0 || !(Fattribute[static_cast<size_t>(l)] & NoDriveThroughBit) ||
            FAreaList->GetArea(l) != 0)
            continue;
        ++areas;
        FAreaList->Add(l, areas);
        FloodNoDriveThroughArea(Fromnode[static_cast<size_t>(l)], areas);
        FloodNoDriveThroughArea(tonode[static_cast<size_t>(l)], areas);
    }
    if (areas == 0) return;

    // A node where only dead ends and area links meet: its dead ends belong
    // to that area.
    for (int32_t n = 1; n <= FNodeCount; ++n) {
        const int32_t d = Degree_raw(n);
        int32_t deadEnds = 0, areaLinks = 0, area = 0, k = 1;
        for (; k <= d; ++k) {
            const int32_t l = std::abs(FNodearray[static_cast<size_t>(k)][static_cast<size_t>(n)]);
            if (FCDS.GetBit(l)) {
                ++deadEnds;
            } else if (Fattribute[static_cast<size_t>(l)] & NoDriveThroughBit) {
                ++areaLinks;
                area = FAreaList->GetArea(l);
            } else {
                break;
            }
        }
        if (k > d && deadEnds > 0 && areaLinks > 0) AddCulDeSacToArea(n, area);
    }

    // Exits: an area link whose end node also has links outside the area.
    std::vector<uint8_t> mixed(static_cast<size_t>(FNodeCount) + 1, 0);
    for (int32_t n = 1; n <= FNodeCount; ++n) {
        const int32_t d = Degree_raw(n);
        bool in = false, out = false;
        for (int32_t k = 1; k <= d; ++k) {
            const int32_t l = std::abs(FNodearray[static_cast<size_t>(k)][static_cast<size_t>(n)]);
            (Fattribute[static_cast<size_t>(l)] & NoDriveThroughBit ? in : out) = true;
        }
        mixed[static_cast<size_t>(n)] = in && out;
    }
    for (int32_t l = 1; l <= FLinkCount; ++l) {
        if (FLength[static_cast<size_t>(l)] == 0 || !(Fattribute[static_cast<size_t>(l)] & NoDriveThroughBit)) continue;
        if (mixed[static_cast<size_t>(tonode[static_cast<size_t>(l)])]) FAreaList->UpdateExit(l, 1);
        if (mixed[static_cast<size_t>(Fromnode[static_cast<size_t>(l)])]) FAreaList->UpdateExit(l, 2);
    }
}

void TNetwork::NoDriveThroughInit() {
    CheckOpen();
    BuildNoDriveThroughAreas();
}

bool TNetwork::NoDriveThroughSet() const {
    for (int32_t l = 1; l <= FLinkCount && static_cast<size_t>(l) < Fattribute.size(); ++l)
        if (Fattribute[static_cast<size_t>(l)] & NoDriveThroughBit) return true;
    return false;
}

bool TNetwork::NoDriveThroughCheck(const TRoute& route) const {
    const size_t n = route.links.size();
    if (n <= 2) return false;
    CheckOpen();
    const int32_t first = FAreaList->GetArea(std::abs(route.links.front()));
    const int32_t last = FAreaList->GetArea(std::abs(route.links.back()));
    for (size_t i = 1; i + 1 < n; ++i) {
        const int32_t c = FAreaList->GetArea(std::abs(route.links[i]));
        if (c != 0 && c != first && c != last) return true;
    }
    return false;
}

int32_t TNetwork::NodeArea(int32_t node) const {
    if (node < 1 || node > FNodeCount) return 0;
    const int32_t d = Degree_raw(node);
    int32_t area = 0;
    for (int32_t k = 1; k <= d; ++k) {
        area = FAreaList->GetArea(std::abs(FNodearray[static_cast<size_t>(k)][static_cast<size_t>(node)]));
        if (area == 0) return 0;
    }
    return area;
}

// ---- duplicate links ----------------------------------------------------------------------------

// Two one-way links of opposite codes between the same nodes, of equal length
// and equal shape in the same digitising direction: a two-way road stored
// twice. Only links at the same node are compared, shapes last.
int32_t TNetwork::FindDuplicateLinks() {
    CheckOpen();
    FDuplicates.clear();
    TBitArray done(static_cast<int64_t>(FLinkCount) + 1);
    for (int32_t l = 1; l <= FLinkCount; ++l)
        if (FLength[static_cast<size_t>(l)] != 0 && Fromnode[static_cast<size_t>(l)] == tonode[static_cast<size_t>(l)])
            done.SetBit2(l, true);
    TFloatPointArrayEx sa, sd;
    // Nodes are numbered by falling degree, so the first dead end ends the
    // scan; a network without dead ends ends at its last node.
    for (int32_t j = 1; j <= FNodeCount; ++j) {
        const int32_t deg = Degree_raw(j);
        if (deg == 1) break;
        for (int32_t k = 1; k < deg; ++k) {
            const int32_t la = std::abs(FNodearray[static_cast<size_t>(k)][static_cast<size_t>(j)]);
            const uint8_t ca = OneWayGet_raw(la);
            if (done.GetBit(la) || (ca != 1 && ca != 2)) continue;
            const int32_t o = OtherNode_raw(la, j);
            bool sectionRead = false;
            for (int32_t s = k + 1; s <= deg; ++s) {
                const int32_t ld = std::abs(FNodearray[static_cast<size_t>(s)][static_cast<size_t>(j)]);
                if (done.GetBit(la) || done.GetBit(ld)) continue;
                if (Fromnode[static_cast<size_t>(ld)] + tonode[static_cast<size_t>(ld)] != j + o) continue;
                if (FLength[static_cast<size_t>(ld)] != FLength[static_cast<size_t>(la)]) continue;
                const uint8_t cd = OneWayGet_raw(ld);
                if ((cd != 1 && cd != 2) || cd == ca) continue;
                if (!sectionRead) {
                    GetGISSection_raw(la, sa);
                    sectionRead = true;
                }
                GetGISSection_raw(ld, sd);
                bool same = sa.Count == sd.Count;
                for (int32_t p = 0; same && p < sa.Count; ++p)
                    same = sa.Pnt[static_cast<size_t>(p)] == sd.Pnt[static_cast<size_t>(p)];
                if (!same) continue;
                FDuplicates[la] = ld;
                FDuplicates[ld] = la;
                done.SetBit2(la, true);
                done.SetBit2(ld, true);
            }
        }
    }
    return static_cast<int32_t>(FDuplicates.size());
}

int32_t TNetwork::GetDuplicateLink(int32_t index) const {
    const auto it = FDuplicates.find(index);
    return it == FDuplicates.end() ? 0 : it->second;
}

}  // namespace tarnex
