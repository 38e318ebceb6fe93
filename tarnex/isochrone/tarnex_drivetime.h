// Drive-time hull polygons: the parts of links reached within a step, the
// step objects written as regions, and the operation itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/tarnex_types.h"
#include "gis/tarnex_giswriter.h"

namespace tarnex {

class TCalc;
class TStepList;

// A part of a link as fractions of its length from its from-node.
struct TLinkPart {
    double start = 0, stop = 1;
    friend bool operator==(const TLinkPart&, const TLinkPart&) = default;
};

// The reached parts of a link within step s. d is the one-way code (0 both
// ways, 1 from-to only, 2 to-from only; 0 when one-way is ignored), wFT and
// wTF the link's costs in each direction, A and D the costs of its from- and
// to-node (1e38 unreached).
std::vector<TLinkPart> DriveTimeLinkParts(uint16_t d, float wFT, float wTF, float A, float D, double s);
// The same for the link of the start location, at fraction p.
TLinkPart DriveTimeStartLinkPart(uint16_t d, double p, float A, float D, double s);

// Writes one region per step from the first step with a ring on (fields
// Sequence, Cost_start, Cost_end already added): its ring, and with doughnut
// the ring of the step before reversed as a hole. A step without a ring
// (Last < 3) after the first is left out. With orient (shapefile and
// in-memory output) the region runs clockwise and its hole counter-clockwise,
// as readers of those formats tell outer rings from holes; otherwise the
// rings keep their direction (counter-clockwise from the hull), the hole
// reversed. Returns the records written.
int32_t WriteDriveTimeHulls(TGISWriter& W, const TFloatPointArrayEx2Array& rings, const std::vector<double>& steps,
                            bool doughnut, double factor, bool orient);

// One region per cost step around the start location loc: the nodes (and,
// with IncludeLinks, the reached parts of links) within the step, wrapped in
// a hull pulled into dents within angle degrees (0..45; 0 the convex hull)
// and smoothed with the calculator's settings. With doughnut each polygon
// after the first has the one before as its hole. Fields Sequence,
// Cost_start, Cost_end; the writer is dropped when no step has a polygon.
// Raises "Steps can not be empty" and "Angle must be in 0 to 45 range"
// before the search.
void DriveTimeSimpleDyn(TCalc& calc, const std::string& filename, TGISFormat GF, const TLocation& loc,
                        const TStepList* Steps, double angle, bool doughnut, bool IncludeLinks);

}  // namespace tarnex
