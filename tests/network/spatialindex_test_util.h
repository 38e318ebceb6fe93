// A spatial index as builds before the side file wrote it, for the tests of
// what an open does with one. The cells are those of the folder's index (the
// split has not changed); the runs are inserted again as those builds did:
// a segment with no end in a cell touches it only when the corners of the
// cell lie on both sides of its line, each corner's side taken as
// c1 x + c2 y + c3 > 0. A corner on the line counts as the negative side, so
// a segment lying on the line between two cells is listed on one side only
// (the cell to its left, seen along the segment). The bytes are written
// field by field as the layout gives them, and the side file is removed.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/tarnex_types.h"
#include "network/tarnex_quadtree.h"
#include "support/network_folder.h"
#include "support/test_files.h"

namespace tarnex_test {

namespace earlierindex {

inline bool InRect(const tarnex::TFloatRect& r, const tarnex::TFloatPoint& p) {
    return p.x >= r.xmin && p.x <= r.xmax && p.y >= r.ymin && p.y <= r.ymax;
}

inline void Insert(tarnex::TQuadTreeCell& c, int32_t link, uint16_t k, const tarnex::TFloatPoint& a,
                   const tarnex::TFloatPoint& b) {
    const tarnex::TFloatRect& r = c.Rect;
    if (!InRect(r, a) && !InRect(r, b)) {
        if ((a.x < r.xmin && b.x < r.xmin) || (a.y < r.ymin && b.y < r.ymin) || (a.x > r.xmax && b.x > r.xmax) ||
            (a.y > r.ymax && b.y > r.ymax))
            return;
        const double c1 = a.y - b.y, c2 = b.x - a.x, c3 = a.x * b.y - b.x * a.y;
        const bool s1 = c1 * r.xmin + c2 * r.ymin + c3 > 0;
        const bool s2 = c1 * r.xmin + c2 * r.ymax + c3 > 0;
        const bool s3 = c1 * r.xmax + c2 * r.ymin + c3 > 0;
        const bool s4 = c1 * r.xmax + c2 * r.ymax + c3 > 0;
        if (s1 == s2 && s2 == s3 && s3 == s4) return;
    }
    if (c.Divided) {
        for (int i = 1; i <= 4; ++i) Insert(*c.Child(i), link, k, a, b);
        return;
    }
    const int32_t last = c.SLL.Count() - 1;
    if (last >= 0 && c.SLL[last].Link == link && c.SLL[last].sub2 == k)
        c.SLL.incsub2();
    else
        c.SLL.Add(tarnex::TSubLink{link, k, static_cast<uint16_t>(k + 1)});
}

inline void ClearRuns(tarnex::TQuadTreeCell& c) {
    c.SLL.Clear();
    if (c.Divided)
        for (int i = 1; i <= 4; ++i) ClearRuns(*c.Child(i));
}

template <typename T>
void Put(std::vector<uint8_t>& out, T v) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));  // the machine is little-endian, as the file
    out.insert(out.end(), b, b + sizeof(T));
}

inline void PutCell(std::vector<uint8_t>& out, const tarnex::TQuadTreeCell& c) {
    Put(out, c.Rect.xmin);
    Put(out, c.Rect.ymin);
    Put(out, c.Rect.xmax);
    Put(out, c.Rect.ymax);
    Put(out, c.ID);
    Put(out, static_cast<uint8_t>(c.Divided ? 1 : 0));
    if (c.Divided) {
        for (int i = 1; i <= 4; ++i) PutCell(out, *c.Child(i));
        return;
    }
    Put(out, static_cast<uint16_t>(c.nodes.Count() + c.SLL.Count()));
    for (const int32_t n : c.nodes) {
        Put(out, n);
        Put(out, uint32_t{0});
    }
    for (const tarnex::TSubLink& s : c.SLL) {
        Put(out, s.Link);
        Put(out, s.sub1);
        Put(out, s.sub2);
    }
}

}  // namespace earlierindex

// The index of the folder of net (Directory ending in '/') as an earlier
// build wrote it; returns its bytes.
inline std::vector<uint8_t> WriteEarlierSpatialIndex(const std::string& Directory, const TTestNetwork& net) {
    tarnex::TQuadTree q;
    q.SetDirectory(Directory);
    q.Load();
    earlierindex::ClearRuns(*q.MainCell());
    for (size_t l = 0; l < net.Links.size(); ++l) {
        const std::vector<tarnex::TFloatPoint>& shape = net.Links[l].Shape;
        if (shape.empty() || TestLinkLength(net.Links[l], net.Unit) == 0) continue;
        for (size_t k = 0; k + 1 < shape.size(); ++k)
            earlierindex::Insert(*q.MainCell(), static_cast<int32_t>(l) + 1, static_cast<uint16_t>(k), shape[k],
                                 shape[k + 1]);
    }
    std::vector<uint8_t> bytes;
    earlierindex::Put(bytes, q.CellCount());
    earlierindex::PutCell(bytes, *q.MainCell());
    tarnex::testfiles::WriteFileBytes(Directory + tarnex::SpatialIndexFileName, bytes);
    std::filesystem::remove(Directory + tarnex::SpatialIndexVersionFileName);
    return bytes;
}

}  // namespace tarnex_test
