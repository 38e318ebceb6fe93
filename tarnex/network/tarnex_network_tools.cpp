// Topology tools: one-way chains followed down- and upstream, the part of
// the network that valve nodes close off, one-way branches traced both ways,
// Euler tours from required traversal counts, and the k-th link at a node.
// Every walk keeps its own stack and marks what it visited, so it ends on
// rings and does not grow the call stack on long chains.
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/tarnex_bitarray.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_integerlist.h"
#include "network/tarnex_network.h"

namespace tarnex {

namespace {

// One-way value as word AND 0x600.
uint16_t OneWay(const TNetwork& nw, int32_t link) { return nw.Fattribute[static_cast<size_t>(link)] & 0x600; }

// Value 512 means travel from Fromnode to tonode, 1024 the reverse. Two-way links (0) and closed
// ones (1536) give false, here and in Enters, so neither function may be read as the negation of
// the other.
bool Leaves(const TNetwork& nw, int32_t link, int32_t n) {
    const uint16_t w = OneWay(nw, link);
    return (w == 512 && nw.Fromnode[static_cast<size_t>(link)] == n) ||
           (w == 1024 && nw.tonode[static_cast<size_t>(link)] == n);
}

// Mirror image of Leaves. A one-way loop link satisfies both at its node.
bool Enters(const TNetwork& nw, int32_t link, int32_t n) {
    const uint16_t w = OneWay(nw, link);
    return (w == 512 && nw.tonode[static_cast<size_t>(link)] == n) ||
           (w == 1024 && nw.Fromnode[static_cast<size_t>(link)] == n);
}

// Valid for k from 1 to the degree of n. The stored entry is signed and only its magnitude is the
// link number.
int32_t LinkAt(const TNetwork& nw, int32_t n, int32_t k) {
    return std::abs(nw.FNodearray[static_cast<size_t>(k)][static_cast<size_t>(n)]);
}

}  // namespace

int32_t TNetwork::Node2Link(int32_t node, int32_t linkindex) const {
    CheckOpen();
    CheckNode(node);
    const int32_t d = Degree_raw(node);
    // The limit is the degree of this node, so at a node without links every index is refused.
    if (linkindex < 1 || linkindex > d)
        throw EOutOfRange(Format("Link index must be between 1 and %d: %d", {d, linkindex}));
    return LinkAt(*this, node, linkindex);
}

// A ring of one-way links, each node with exactly one leaving link, would go
// round for ever: the chain ends when a link comes round again.
void TNetwork::DownStream(int32_t link, TIntegerList& linklist) const {
    CheckOpen();
    CheckLink(link);
    // The direction of the start link decides at which end the walk begins. A two-way or closed
    // link has no downstream end, and the list is left untouched. Links are appended, so whatever
    // the caller had in the list stays.
    const uint16_t w = OneWay(*this, link);
    int32_t node = 0;
    if (w == 512)
        node = tonode[static_cast<size_t>(link)];
    else if (w == 1024)
        node = Fromnode[static_cast<size_t>(link)];
    else
        return;
    // Bits are addressed by link number from 1, so one more than FLinkCount is needed and bit 0
    // goes unused.
    TBitArray seen(static_cast<int64_t>(FLinkCount) + 1);
    while (true) {
        linklist.Add(link);
        seen.SetBit(link, true);
        int32_t count = 0, next = 0, far = 0;
        const int32_t d = Degree_raw(node);
        for (int32_t k = 1; k <= d; ++k) {
            const int32_t M = LinkAt(*this, node, k);
            // Links that are two-way, closed or coming in are ignored: they neither continue the
            // chain nor end it.
            if (!Leaves(*this, M, node)) continue;
            ++count;
            next = M;
            far = OtherNode_raw(M, node);
        }
        // No leaving link is a dead end, and two or more are a fork, where the chain stops too.
        // The count is tested first because next is meaningful only when it is 1. In a ring of
        // links 1, 2, 3 started at 1, the list gets 1, 2, 3 and ends when 1 comes up again.
        if (count != 1 || seen.GetBit(next)) return;
        link = next;
        node = far;
    }
}

void TNetwork::UpStream(int32_t link, TBitArray& links) const {
    CheckOpen();
    CheckLink(link);
    // Sizing happens before the direction is tested, so the array has its full size even when a
    // two-way or closed start link ends the call early. Bits still set afterwards count as visited
    // and are not walked through.
    links.SetSize(static_cast<int64_t>(FLinkCount) + 1);
    const uint16_t w = OneWay(*this, link);
    int32_t start = 0;
    if (w == 512)
        start = Fromnode[static_cast<size_t>(link)];
    else if (w == 1024)
        start = tonode[static_cast<size_t>(link)];
    else
        return;
    std::vector<std::pair<int32_t, int32_t>> stack{{start, link}};  // (node, link reaching it)
    links.SetBit(link, true);
    while (!stack.empty()) {
        const auto [n, L] = stack.back();
        stack.pop_back();
        const int32_t d = Degree_raw(n);
        for (int32_t k = 1; k <= d; ++k) {
            const int32_t M = LinkAt(*this, n, k);
            // Unlike DownStream this does not stop at forks: every link entering the node is
            // followed. The bit is set when a link is pushed, not when it is popped, so each link
            // enters the stack at most once.
            if (M == L || links.GetBit(M) || !Enters(*this, M, n)) continue;
            links.SetBit(M, true);
            stack.push_back({OtherNode_raw(M, n), M});
        }
    }
}

void TNetwork::Trace(int32_t link, const TBitArray& Valves, TBitArray& ValvesReached, TBitArray& LinksReached) const {
    CheckOpen();
    CheckLink(link);
    // Valves is indexed by node number up to FNodeCount, so a smaller array is refused before the
    // walk reads it.
    if (Valves.Size() < static_cast<int64_t>(FNodeCount) + 1)
        throw EOutOfRange(Format("Valves must hold %d bits: %d", {FNodeCount + 1, Valves.Size()}));
    LinksReached.SetSize(static_cast<int64_t>(FLinkCount) + 1);
    ValvesReached.SetSize(static_cast<int64_t>(FNodeCount) + 1);
    // Both results start empty. Valves must not be the same object as ValvesReached, or the valves
    // would be wiped here before they are read.
    LinksReached.SetAllFalse();
    ValvesReached.SetAllFalse();
    LinksReached.SetBit(link, true);
    // The walk starts from both ends of the link. One-way values are not consulted anywhere in it,
    // so one-way and closed links are passed in both directions.
    std::vector<int32_t> stack{Fromnode[static_cast<size_t>(link)], tonode[static_cast<size_t>(link)]};
    while (!stack.empty()) {
        const int32_t n = stack.back();
        stack.pop_back();
        // A valve is recorded and its other links are not followed from here. They can still be
        // marked if the walk gets to them through another node.
        if (Valves.GetBit(n)) {
            ValvesReached.SetBit(n, true);
            continue;
        }
        const int32_t d = Degree_raw(n);
        for (int32_t k = 1; k <= d; ++k) {
            const int32_t M = LinkAt(*this, n, k);
            if (LinksReached.GetBit(M)) continue;
            LinksReached.SetBit(M, true);
            // A node may be pushed several times by different links. The later visits find its
            // links marked and add nothing.
            stack.push_back(OtherNode_raw(M, n));
        }
    }
}

// Down follows one-way links that leave a node as long as nothing else comes
// in there; Up follows links that enter as long as nothing else leaves. A
// link already marked is not followed again, so one-way circles end.
void TNetwork::Trace2(int32_t link, TBitArray& LinksReached) const {
    CheckOpen();
    CheckLink(link);
    LinksReached.SetSize(static_cast<int64_t>(FLinkCount) + 1);
    LinksReached.SetAllFalse();
    // The two passes share LinksReached, so a link marked on the way down is not followed again on
    // the way up.
    for (const bool down : {true, false}) {
        std::vector<std::pair<int32_t, int32_t>> stack{
            {down ? tonode[static_cast<size_t>(link)] : Fromnode[static_cast<size_t>(link)], link}};
        LinksReached.SetBit(link, true);
        while (!stack.empty()) {
            const auto [n, L] = stack.back();
            stack.pop_back();
            const int32_t d = Degree_raw(n);
            bool stop = false;
            // The whole node is examined before any link is followed, since one stopping link
            // blocks all branches. Going down, a node with two leaving links passes the walk into
            // both, but one further link that enters, or one two-way link, ends it there.
            for (int32_t k = 1; k <= d && !stop; ++k) {
                const int32_t M = LinkAt(*this, n, k);
                // The link the walk arrived by is left out, or it would count as entering and stop
                // every downward step.
                if (M == L) continue;
                const uint16_t w = OneWay(*this, M);
                if (w == 1536) continue;  // closed: neither stops nor is followed
                stop = w == 0 || (down ? Enters(*this, M, n) : Leaves(*this, M, n));
            }
            // The arriving link keeps its mark. Only the links beyond this node are left out.
            if (stop) continue;
            for (int32_t k = 1; k <= d; ++k) {
                const int32_t M = LinkAt(*this, n, k);
                if (M == L || LinksReached.GetBit(M)) continue;
                if (down ? !Leaves(*this, M, n) : !Enters(*this, M, n)) continue;
                LinksReached.SetBit(M, true);
                stack.push_back({OtherNode_raw(M, n), M});
            }
        }
    }
}

void TNetwork::Euler(const TIntegerArray& linkFT, const TIntegerArray& linkTF, TIntegerLists& linklists,
                     TIntegerLists& nodelists) const {
    CheckOpen();
    const size_t need = static_cast<size_t>(FLinkCount) + 1;
    if (linkFT.size() < need || linkTF.size() < need)
        throw EOutOfRange(Format("Traversal counts must hold %d entries", {FLinkCount + 1}));
    // The counts are used up while walking, so the work is done on copies and the caller's arrays
    // stay as they were.
    TIntegerArray ft(linkFT.begin(), linkFT.begin() + static_cast<ptrdiff_t>(need));
    TIntegerArray tf(linkTF.begin(), linkTF.begin() + static_cast<ptrdiff_t>(need));
    int64_t total = 0;
    for (size_t i = 1; i < need; ++i) {
        // Negative counts are refused, and so is any traversal of a placeholder link, which has no
        // ends to walk between.
        if (ft[i] < 0 || tf[i] < 0 || ((ft[i] > 0 || tf[i] > 0) && FLength[i] == 0))
            throw EOutOfRange(Format("Traversal counts of link %d are not valid", {static_cast<int32_t>(i)}));
        total += ft[i] + tf[i];
    }

    std::vector<std::shared_ptr<TIntegerList>> walksL, walksN;
    // Counts only go down, so a link once used up never becomes available again and the search
    // need not start over. A positive total guarantees that the search finds a link.
    int32_t lowest = 1;
    // Each round builds one closed walk, until all required traversals are used.
    while (total > 0) {
        auto links = std::make_shared<TIntegerList>(), nodes = std::make_shared<TIntegerList>();
        while (ft[static_cast<size_t>(lowest)] < 1 && tf[static_cast<size_t>(lowest)] < 1) ++lowest;
        const int32_t l = lowest;
        int32_t start = 0, a = 0;
        if (ft[static_cast<size_t>(l)] >= 1) {
            start = Fromnode[static_cast<size_t>(l)];
            a = tonode[static_cast<size_t>(l)];
            --ft[static_cast<size_t>(l)];
            // A positive number means driven from Fromnode to tonode, a negative one the other
            // way.
            links->Add(l);
        } else {
            start = tonode[static_cast<size_t>(l)];
            a = Fromnode[static_cast<size_t>(l)];
            --tf[static_cast<size_t>(l)];
            links->Add(-l);
        }
        // Entry p of the node list is the node reached by entry p of the link list. Both lists
        // thus have the same length, and the start node appears as the last entry. The merge below
        // depends on this pairing.
        nodes->Add(a);
        // The walk closes at the first return to the start, even if traversals remain there; those
        // form walks of their own. A loop link is back at once and makes a walk of one link.
        while (a != start) {
            const int32_t used = std::abs(links->Last());
            bool found = false;
            // The first pass avoids turning back over the link just driven. The second allows it,
            // for nodes where there is no other way on.
            for (int pass = 0; pass < 2 && !found; ++pass) {
                const int32_t d = Degree_raw(a);
                for (int32_t k = 1; k <= d && !found; ++k) {
                    const int32_t M = LinkAt(*this, a, k);
                    if (pass == 0 && M == used) continue;
                    const auto m = static_cast<size_t>(M);
                    if (Fromnode[m] == a && ft[m] > 0) {
                        --ft[m];
                        links->Add(M);
                        a = tonode[m];
                        found = true;
                    } else if (tonode[m] == a && tf[m] > 0) {
                        --tf[m];
                        links->Add(-M);
                        a = Fromnode[m];
                        found = true;
                    }
                }
            }
            // Unbalanced counts: nothing is left to drive from here.
            if (!found)
                throw Exception(Format("Euler: traversal counts are not balanced at node %d", {a}));
            nodes->Add(a);
        }
        total -= links->Count();
        walksL.push_back(links);
        walksN.push_back(nodes);
    }

    // Merge walks that share a node: walk x is spliced into walk i after the
    // first common node, starting from its own entry after that node.
    bool merged = true;
    while (merged) {
        merged = false;
        // The loops test merged first: a merge frees the lists ni and nx.
        for (size_t i = 0; !merged && i < walksN.size(); ++i)
            for (size_t x = i + 1; !merged && x < walksN.size(); ++x) {
                const TIntegerList& ni = *walksN[i];
                const TIntegerList& nx = *walksN[x];
                for (int32_t j = 0; !merged && j < ni.Count(); ++j)
                    for (int32_t k = 0; !merged && k < nx.Count(); ++k) {
                        if (ni[j] != nx[k]) continue;
                        auto splice = [&](const TIntegerList& into, const TIntegerList& from) {
                            auto out = std::make_shared<TIntegerList>();
                            // Suppose walk i visits 2, 3, 1 and walk x visits 4, 2. The common
                            // node 2 has j = 0 and k = 1, so the result is 2, then 4, 2, then 3,
                            // 1: the detour returns to node 2 before walk i goes on.
                            for (int32_t p = 0; p <= j; ++p) out->Add(into[p]);
                            for (int32_t p = k + 1; p < from.Count(); ++p) out->Add(from[p]);
                            for (int32_t p = 0; p <= k; ++p) out->Add(from[p]);
                            for (int32_t p = j + 1; p < into.Count(); ++p) out->Add(into[p]);
                            return out;
                        };
                        // Links and nodes are spliced with the same j and k, which keeps their
                        // entries paired.
                        walksL[i] = splice(*walksL[i], *walksL[x]);
                        walksN[i] = splice(*walksN[i], *walksN[x]);
                        // As x is greater than i, erasing it does not move walk i. Each merge
                        // removes one walk, so the outer loop ends. Walks without a common node
                        // remain separate.
                        walksL.erase(walksL.begin() + static_cast<ptrdiff_t>(x));
                        walksN.erase(walksN.begin() + static_cast<ptrdiff_t>(x));
                        merged = true;
                    }
            }
    }
    for (size_t i = 0; i < walksL.size(); ++i) {
        // Results are appended in matching order, so the entries added here for links and nodes
        // belong together pair by pair.
        linklists.Add(walksL[i]);
        nodelists.Add(walksN[i]);
    }
}

}  // namespace tarnex
