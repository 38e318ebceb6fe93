// Smoothing of the boundaries of isochrone bands as one network of level
// lines, so that smoothed bands keep what they mean.
//
// The bands of one run are built from the Voronoi edges that part a cheaper
// site from a dearer one across one or more steps (the level lines). Each
// band smoothed on its own moves a boundary it shares with the next band
// differently from that band, and cuts the frame's corners: bands stop being
// nested (or, as doughnuts, disjoint). Here every piece of level line is
// smoothed once and every band is then built from the same smoothed pieces:
//   - a piece runs between fixed points: where level lines meet or part,
//     where the steps a line parts change, and on the frame; fixed points
//     stay where they are, so a piece shared by several levels is one piece
//     smoothed once, and the frame (which is no level line) is not smoothed;
//   - a smoothed piece is kept only when it crosses or touches no other piece
//     (neither as it was nor smoothed) nor itself, and the area it sweeps
//     over (between the piece as it was and smoothed) holds no other piece
//     and no start point. Otherwise the piece stays as it was. Then the
//     smoothed network parts the plane as the original one did: bands stay
//     nested, doughnuts disjoint, and every start in its band.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex {

// One boundary segment of the bands.
struct TLevelSegment {
    TFloatPoint a, b;  // the cheaper site lies left of a -> b
    int32_t lo = 0, hi = 0;  // it parts the costs of steps lo..hi (0-based)
    float cheap = 0, dear = 0;  // the costs of the sites on its two sides
    int32_t ka = -1, kb = -1;  // the caller's numbers of the points a and b (-1: none)
};

// The segments of the smoothed level lines, each piece's segments with the
// steps and costs of the piece's first segment (all of a piece part the
// same steps, with the cheaper side on the same side). Segments must join
// at exactly equal end points; keep: the points that must stay on their
// side (the start points); frame: the box that holds every segment. A
// piece's ends, the fixed points, keep the numbers their segments gave
// them (where several lines meet, they tell which of them join); the
// points between are the piece's own and have none (-1).
std::vector<TLevelSegment> SmoothLevelLines(const std::vector<TLevelSegment>& segs,
                                            const std::vector<TFloatPoint>& keep, const TFloatRect& frame,
                                            uint8_t passes, uint8_t rounded, uint8_t deviation,
                                            TCoordinateUnit unit);

}  // namespace tarnex
