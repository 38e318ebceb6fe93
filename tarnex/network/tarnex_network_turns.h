// The consistency checks every turn added by the network passes: links must
// touch, and a prohibition the one-way codes already enforce is not stored.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/tarnex_integerlist.h"

namespace tarnex {

class TNetwork;
class TTurnRestrictions;

struct TTurnGuards {
    const TNetwork& nw;

    // The two links join the same two nodes, in either orientation.
    bool Parallel(int32_t l1, int32_t l2) const;
    // They share an end node.
    bool Adjacent(int32_t l1, int32_t l2) const;
    bool ImpossibleByOneWay(int32_t l1, int32_t l2) const;
    // value -1 on a turn one-way already forbids, or links that do not
    // touch: nothing. Otherwise AddSimple (value 0 removes).
    void Add(TTurnRestrictions& set, int32_t l1, int32_t l2, float value) const;
    // Every link range-checked (EOutOfRange); then as Add for each pair.
    void AddSequence(TTurnRestrictions& set, const TIntegerList& links, float value) const;
};

}  // namespace tarnex

namespace tarnex {

struct TFloatPointArrayEx;

// The drawing of a restriction: from the middle of its first link to ten
// metres before the node it shares with the second, the whole links between
// (each running towards the next), and from ten metres after the last node
// to the middle of the last link; each part begins where the previous one
// ended. A restriction of fewer than two links gives no parts.
std::vector<TFloatPointArrayEx> RestrictionParts(const TNetwork& nw, const TIntegerList& links);

}  // namespace tarnex
