// Points at fractions of one link's polyline, walked from its start once.
//
// TNetwork::SectionPercent2Coordinate measures the polyline from its first
// vertex for every point it places; placing the k points of a link that way
// measures its segments k times over. The walker keeps its place: asked for
// fractions in non-decreasing order it measures each segment once (and on a
// sphere takes each vertex's cosine once), and every point is bit for bit
// the one SectionPercent2Coordinate gives, which is the walker asked once.
// A smaller fraction than the last starts the walk again from the start.
//
//   TSectionWalker w(nw, section, link);   // section: nw.GetGISSection_raw(link, ...)
//   int32_t segment;
//   for (j = 1 .. k) P[j] = w.At(double(j) / double(k + 1), segment);
#pragma once

#include <cstdint>

#include "foundation/tarnex_types.h"

namespace tarnex {

class TNetwork;

class TSectionWalker {
public:
    // The section (at least its Count points) must outlive the walker.
    TSectionWalker(const TNetwork& nw, const TFloatPointArrayEx& section, int32_t link);

    // The point at percent of the link's stored length along the drawn
    // polyline and the segment it lies on (1 .. Count - 1; 0 at the start,
    // Count - 1 at percent 1), as SectionPercent2Coordinate describes.
    TFloatPoint At(double percent, int32_t& segment);

private:
    // The length of segment k (vertices k - 1 and k) without DistFactor.
    double Measure(int32_t k);

    const TNetwork& FNW;
    const TFloatPointArrayEx& FSection;
    int32_t FLink;
    double FToRad;  // degrees or grads to radians; 0: no cosine kept
    // The walk: segment FK starts at FD along the polyline and ends at FE
    // when FHaveE; FLastL is the last target.
    int32_t FK = 1;
    double FD = 0, FE = 0;
    bool FHaveE = false;
    double FLastL;
    // Vertex FCosVertex in radians and the cosine of its latitude.
    int32_t FCosVertex = -1;
    TFloatPoint FRad{};
    double FCos = 0;
};

}  // namespace tarnex
