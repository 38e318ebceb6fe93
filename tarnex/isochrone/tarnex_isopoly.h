// Iso-polygon site generation: the reach of one or many starts as
// coordinate-cost sites, from which the Voronoi builder draws isochrone
// bands and service areas and the alpha-shape operation its polygons.
//
// Every network node, and points spaced along the links, becomes a site
// carrying the lowest cost + offset at which any start reaches it below
// MaxCost (strictly), and that start; 1e38 and 65535 where none does.
// Starts are numbered 0 .. n-1 for the start nodes of NL, then n .. n+m-1
// for the start locations of LL. The result holds points only (infotype 2),
// sorted by y then x, with the start points in start order; the sites of
// the start locations stand at their points with their own start number
// and their offset as cost.
//
// Each search runs up to MaxCost plus the largest link cost, so that a link
// whose sites lie within MaxCost is reached at both ends. MaxCost 0 means no
// limit (searched as 1e37); the calculator's MaxCost is the caller's again
// when the call returns, also after a failure.
//
// Progress is reported per start (ProgressMaxValue := n + m) from the
// calling thread, on one thread or several. A report whose handler cancels
// stops the searches: the sites then carry what the starts searched so far
// gave (the rest stay unreached, 1e38 and 65535) and Cancelled() is true.
// Cancelled() is false after a call that searched every start.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/tarnex_bitarray.h"
#include "foundation/tarnex_integerlist.h"
#include "foundation/tarnex_types.h"
#include "network/tarnex_coordcostsitelist.h"
#include "network/tarnex_locationlist.h"

namespace tarnex {

class TCalc;

// The whole network when MBR is (0, 0, 0, 0), else the rectangle grown by
// the reach of the starts (MaxCost over the network's alpha) around each
// start. NL and LL may be null (not both).
//   addnodes: spacing in km of the link points (0: none); a link of length
//     L > d gets Trunc(L / d) points at the fractions j / (Trunc(L / d) + 1);
//   addnodesEx: the spacing on the links set in addnodesExLinks (<= addnodes);
//   includeLinks: only these links give link sites, and only their end
//     nodes (and the start nodes) give node sites; null: all.
// Raises, before any search, the network's node and location list checks
// and the messages of the site generation's checks (EOutOfRange unless
// noted): "Both lists can not be empty", "Lists are too long, max 65535
// elements in total", "AddNodes should be >= 0", "AddNodesEx should be >= 0",
// "AddNodes should be >= AddNodesEx", "AddNodesExLinks should be specified
// if AddNodesEx>0", "Maxcost should be >= 0", "Buffer should be >= 0",
// "When Buffer <> 0, Maxcost should be > 0", "NodeList+LocationList &&
// offset need to be of the same length", "Offset values need to >= 0",
// Exception "IncludeLinks has wrong size" and "AddNodesExLinks has wrong size".
std::unique_ptr<TPolyGeneration> IsoPoly(TCalc& calc, const TIntegerList* NL, const TLocationList* LL,
                                         const TCostArray& Offset, float addnodes, float addnodesEx,
                                         const TFloatRect& MBR, const TBitArray* includeLinks,
                                         const TBitArray* addnodesExLinks);

// The bounding box of the starts grown by their reach plus buffer km.
std::unique_ptr<TPolyGeneration> IsoPolyFast(TCalc& calc, const TIntegerList* NL, const TLocationList* LL,
                                             const TCostArray& Offset, float addnodes, float addnodesEx, float buffer,
                                             const TBitArray* includeLinks, const TBitArray* addnodesExLinks);

// The generator both call: MBR all 0 for the whole network, else the
// rectangle to grow (IsoPolyFast passes the empty one, 1e38 / -1e38).
std::unique_ptr<TPolyGeneration> IsoPolyGenerate(TCalc& calc, const TIntegerList* NL, const TLocationList* LL,
                                                 const TCostArray& Offset, float addnodes, float addnodesEx,
                                                 float buffer, const TFloatRect& MBR, const TBitArray* includeLinks,
                                                 const TBitArray* addnodesExLinks);

// The area a grown rectangle covers: Rect (empty when xmin > xmax) widened
// to take in every start point grown by R km, in the network's coordinate
// unit (DistFactor: km per unit of a planar network). For angular units the
// east-west growth is measured at the latitude nearest a pole that the area
// reaches, and the result is clamped to the valid coordinate range.
TFloatRect GrowSiteRect(TFloatRect Rect, const TFloatPointArray& Starts, double R, TCoordinateUnit Unit,
                        double DistFactor);

}  // namespace tarnex
