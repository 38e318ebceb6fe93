// What an alpha-shape run works in: the places, points and triangles of the
// part in hand and the tables it makes of them. The roads keep one between
// runs (within the tile budget), so that a later run over roads already
// triangulated fills memory it has touched before: on a city, the first
// touch of fresh pages costs about a third of such a run.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/tarnex_keyindex.h"
#include "foundation/tarnex_trianglesides.h"
#include "foundation/tarnex_types.h"
#include "isochrone/alphashape/tarnex_alphashape_share.h"

namespace tarnex {

struct TAlphaShapeRunRoom {
    // A triangle of the tiles: corners as the run's places, and its
    // circumradius (metres).
    struct TTri {
        std::array<uint32_t, 3> v;
        double radius;
    };

    // What the run keeps of the tiles it passed.
    struct TExtract {
        std::vector<TAlphaShapeMember> members;  // points that may get a cost, each once
        std::vector<TTri> tris;   // triangles among members' places

        void Clear() {
            members.clear();
            tris.clear();
        }
        size_t Bytes() const {
            return members.capacity() * sizeof(TAlphaShapeMember) +
                   tris.capacity() * sizeof(TTri);
        }
    };

    // The places of a tile a run takes, as indexes of their Rep points:
    // marked with their place; and the members of the points the tile holds.
    struct TTileMarks {
        std::vector<uint32_t> placeAt;
        std::vector<uint32_t> listed;
        std::vector<uint32_t> memberAt;

        void Start(size_t points) {
            placeAt.assign(points, TKeyIndex::Missing);
            listed.clear();
            memberAt.assign(points, TKeyIndex::Missing);
        }
        bool Has(uint32_t at) const { return placeAt[at] != TKeyIndex::Missing; }
        size_t Bytes() const { return (placeAt.capacity() + listed.capacity() + memberAt.capacity()) * 4; }
    };

    // The places of one part of a run: the welded points met in its tiles,
    // numbered as first met.
    struct TPlaces {
        std::vector<uint64_t> keys;
        TFloatPointArray local, points;
        std::vector<double> bounds, costs;

        size_t Size() const { return keys.size(); }
        void Reserve(size_t n) {
            const auto more = [&](auto& v) {
                if (v.capacity() < n) v.reserve(std::max(n, 2 * v.capacity()));
            };
            more(keys);
            more(local);
            more(points);
            more(bounds);
            more(costs);
        }
        void Clear() {
            keys.clear();
            local.clear();
            points.clear();
            bounds.clear();
            costs.clear();
        }
        size_t Bytes() const { return keys.capacity() * (8 + 16 + 16 + 8 + 8); }
    };

    TPlaces places;
    TKeyIndex placeOf;
    TExtract x;
    TTileMarks marks;
    std::vector<double> own, cost;
    std::vector<int32_t> corners, level, across, pointAt;
    TAlphaShapeShareRoom share;
    TTriangleSidesRoom sides;

    size_t Bytes() const {
        return places.Bytes() + placeOf.Bytes() + x.Bytes() + marks.Bytes() + (own.capacity() + cost.capacity()) * 8 +
               (corners.capacity() + level.capacity() + across.capacity() + pointAt.capacity()) * 4 + share.Bytes() +
               sides.Bytes();
    }
};

}  // namespace tarnex
