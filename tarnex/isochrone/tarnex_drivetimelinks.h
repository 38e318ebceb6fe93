// Link-based isochrones: every road within reach, cut exactly where a cost
// step or the limit falls, and the service area of each start as the roads
// it reaches first. The layers are polylines of one section each, written
// in travel direction; costs along a link are interpolated linearly, so no
// search runs per piece.
//
//   TStepList steps; steps.Add(5); steps.Add(10); steps.Add(15);
//   IsoLinkDriveTime(calc, "out/drivetime", gfSHP, NL, {}, steps, nullptr);
//
// With gfArray the records land in calc.GISarray, with gfGeoJSON the text in
// calc.GeoJSON. Every operation checks its input before the writer exists;
// when it fails later the writer is dropped (nothing half written is left
// as a finished layer) and the calculator's MaxCost is the caller's again.
//
// A direction whose link cost is 0 is crossed whole at its start cost, so no
// fraction ever divides by it; its piece lies in the band of that cost.
#pragma once

#include <string>
#include <vector>

#include "foundation/tarnex_integerlist.h"
#include "foundation/tarnex_types.h"
#include "gis/tarnex_giswriter.h"
#include "isochrone/tarnex_steplist.h"

namespace tarnex {

class TCalc;

// The reach of the start nodes NL (Offset: empty or one start cost each)
// cut into the bands of StepList. Fields Center (the start's position in NL,
// or its name from SL as text), Link, Step (1-based band), Cost1, Cost2.
// Raises "Steplist is empty", "Stringlist need to have same length as
// Nodelist" and the checks of IsoCostMulti. Progress and cancel are those
// of IsoCostMulti: after a cancel the layer holds the reach of the starts
// searched so far, and Cancelled() says so.
void IsoLinkDriveTime(TCalc& calc, const std::string& filename, TGISFormat GF, const TIntegerList& NL,
                      const TCostArray& Offset, const TStepList& StepList, const std::vector<std::string>* SL);

// The reach of one location where OffSet was already spent: steps at or
// below OffSet are spent before the start and skipped; Step and the costs
// refer to the caller's list and include OffSet. Fields Link, Step, Cost1,
// Cost2. Raises "Steplist is empty", "Offset must be >= 0", "Offset is
// larger than the steplist" and the location and search checks.
void IsoLinkDriveTimeDyn(TCalc& calc, const std::string& filename, TGISFormat GF, const TLocation& loc,
                         float OffSet, const TStepList& StepList);

// Every link reached within the calculator's MaxCost (0: the whole network)
// split among the starts that reach it first. Fields Center, Link. Progress
// and cancel as IsoLinkDriveTime.
void IsoLinkServiceArea(TCalc& calc, const std::string& filename, TGISFormat GF, const TIntegerList& NL,
                        const TCostArray& Offset);

}  // namespace tarnex
