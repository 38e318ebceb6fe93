// Lists of network locations and of nodes with a point each.
//
// TLocationList: the locations searches start from or look for (matrices,
// nearest-location searches, snapping, the batch jobs' point tables); each
// item carries the location and the point it stands for. Items order by link,
// then percent; the point never takes part in a comparison.
//
// TJoinNodeList: nodes with a point each, looked up by node number (the link
// export keeps the points of joined nodes in one).
#pragma once

#include <cstdint>

#include "foundation/tarnex_baselist.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

struct TLocationListItem {
    TLocation loc;  // link 0 when the item carries only a point
    TFloatPoint P;  // (0, 0) when the item carries only a location
};

class TLocationList final : public TBaseListSort<TLocationListItem, TLocationList> {
public:
    static bool Equal(const TLocationListItem& a, const TLocationListItem& b) noexcept {
        return a.loc.link == b.loc.link && a.loc.percent == b.loc.percent;
    }
    static bool Less(const TLocationListItem& a, const TLocationListItem& b) noexcept {
        return a.loc.link < b.loc.link || (a.loc.link == b.loc.link && a.loc.percent < b.loc.percent);
    }
    static bool Greater(const TLocationListItem& a, const TLocationListItem& b) noexcept {
        return a.loc.link > b.loc.link || (a.loc.link == b.loc.link && a.loc.percent > b.loc.percent);
    }

    // Each appends one item and returns its index.
    int32_t Add1(const TLocation& Item) { return Add({Item, {}}); }
    int32_t Add2(int32_t link, double percent) { return Add({TLocation{link, percent}, {}}); }
    int32_t Add3(const TFloatPoint& P) { return Add({{}, P}); }
    int32_t Add4(const TLocation& Item, const TFloatPoint& P) { return Add({Item, P}); }
    int32_t Add5(double x, double y) { return Add({{}, TFloatPoint{x, y}}); }
    using TBaseListSort::Add;

    // Deletes every item whose percent is exactly 0 or exactly 1 (a location
    // on a node); the others keep their order.
    void RemoveStartEndPos();
};

struct TJoinNodeListItem {
    int32_t node = 0;
    TFloatPoint P;
};

class TJoinNodeList final : public TBaseListSort<TJoinNodeListItem, TJoinNodeList> {
public:
    static bool Equal(const TJoinNodeListItem& a, const TJoinNodeListItem& b) noexcept { return a.node == b.node; }
    static bool Less(const TJoinNodeListItem& a, const TJoinNodeListItem& b) noexcept { return a.node < b.node; }
    static bool Greater(const TJoinNodeListItem& a, const TJoinNodeListItem& b) noexcept { return a.node > b.node; }

    int32_t Add1(int32_t node, const TFloatPoint& P) { return Add({node, P}); }
    using TBaseListSort::Add;

    // True with the item's point in P when the node is listed (binary search
    // once sorted); false with P unchanged otherwise.
    bool IndexOfNode(int32_t node, TFloatPoint& P) const;
};

}  // namespace tarnex
