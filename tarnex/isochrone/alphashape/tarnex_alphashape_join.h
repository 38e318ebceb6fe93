// A step's band over the roads: its triangles' shape joined with its strips
// and with the band before, in the plane of the strips, its small holes
// filled. The strips of a city run to thousands of pieces along its roads;
// a polygon clipper in integer coordinates (Clipper) widens and joins them
// all in one sweep, exactly, where an overlay of floating polygons would
// take seconds and part the bands of two runs by its rounding.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/tarnex_types.h"
#include "isochrone/alphashape/tarnex_alphashape_strips.h"

namespace tarnex {

struct TAlphaShapeObject;

// A polygon of a band: its outer ring and its holes, closed, in the bands'
// coordinates, outer rings turning counter-clockwise (x east, y north) and
// holes clockwise.
struct TAlphaShapeJoined {
    TFloatPointArray Outer;
    std::vector<TFloatPointArray> Holes;
};

// A band as joined: its polygons, and whether they were found valid as
// made (GEOS need not check them; when not, they are to be repaired).
struct TAlphaShapeJoinedBand {
    std::vector<TAlphaShapeJoined> Polygons;
    bool Valid = false;
    bool Stopped = false;  // stop answered true: no band
};

class TAlphaShapeStripJoin {
public:
    // toLocal and toBands take a point between the bands' coordinates and
    // the strips' plane.
    TAlphaShapeStripJoin(std::function<TFloatPoint(const TFloatPoint&)> toLocal,
                         std::function<TFloatPoint(const TFloatPoint&)> toBands);
    ~TAlphaShapeStripJoin();
    TAlphaShapeStripJoin(const TAlphaShapeStripJoin&) = delete;
    TAlphaShapeStripJoin& operator=(const TAlphaShapeStripJoin&) = delete;

    // The next band: shape (rings as the library's tracing gives them,
    // filled even-odd) joined with the strips and the last band, keeping
    // only the holes keepsHole says to keep (a hole filled takes what lies
    // in it) and, with starts, only the pieces that hold one inside or on
    // their outer ring (decided here, where pieces that touch at a point
    // are one). stop, when given, is asked between the parts of the join.
    TAlphaShapeJoinedBand Join(const TAlphaShapeObject& shape, const TAlphaShapeStripLines& strips,
                                        const std::function<bool(const TFloatPointArray&)>& keepsHole,
                                        const TFloatPointArray* starts,
                               const std::function<bool()>& stop = {});

private:
    struct TState;
    std::function<TFloatPoint(const TFloatPoint&)> FToLocal, FToBands;
    TState* S;
};

}  // namespace tarnex
