// The sites an iso-polygon is built from: the start points of a calculation
// and the coordinate-cost sites it reached. The isochrone layer fills them;
// the network's export writes them out as two point layers, and the text
// file keeps them for building polygons later.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "foundation/tarnex_baselist.h"
#include "foundation/tarnex_hugepages.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

// infotype names which position field is meaningful: 0 Node, 1 Location,
// 2 P. A finished polygon generation holds points only (infotype 2).
// Cost is 1e38 and Site 65535 for a site no start reaches.
struct TCoordCostSite {
    float Cost = 0;
    int32_t Site = 0;
    uint16_t infotype = 2;
    int32_t Node = 0;
    TLocation Location;
    TFloatPoint P;
};

// Sorted bottom to top, then left to right; cost and site take no part.
// An isochrone fills a list of up to millions of sites afresh: its array
// lies on huge pages, one page fault per 2 MiB instead of per 4 KiB, and
// SetCountForOverwrite does not clear the slots the isochrone then writes.
class TCoordCostSiteList final
    : public TBaseListSort<TCoordCostSite, TCoordCostSiteList, THugePageOverwriteAllocator<TCoordCostSite>> {
public:
    static bool Equal(const TCoordCostSite& a, const TCoordCostSite& b) noexcept {
        return a.P.x == b.P.x && a.P.y == b.P.y;
    }
    static bool Less(const TCoordCostSite& a, const TCoordCostSite& b) noexcept {
        return a.P.y < b.P.y || (a.P.y == b.P.y && a.P.x < b.P.x);
    }
    static bool Greater(const TCoordCostSite& a, const TCoordCostSite& b) noexcept {
        return a.P.y > b.P.y || (a.P.y == b.P.y && a.P.x > b.P.x);
    }

    // The smallest and largest P.x of all sites, whatever the order;
    // EOutOfRange for an empty list.
    double xmin() const;
    double xmax() const;
};

// What a run's search reached of one link: the cost at which it drives into the
// link at its from-node end (forward) and at its to-node end (backward), infinity
// where it does not (the link may not be entered that way, or was not reached),
// and the link's cost each way as the search drives it. Singles, as the search
// and the sites keep costs: a run of many starts holds one for every link of
// the network it reached.
struct TLinkReachCost {
    int32_t link = 0;
    float FromCost = std::numeric_limits<float>::infinity();
    float ToCost = std::numeric_limits<float>::infinity();
    float CostFT = 0, CostTF = 0;
};
// A start placed on a link (not on a node): its fraction along the link, its cost,
// and the directions the search may drive from it.
struct TLinkStartCost {
    int32_t link = 0;
    double percent = 0, cost = 0;
    bool forward = true, backward = true;
};

struct TPolyGeneration {
    TCoordCostSiteList CoordCostSiteList;
    TFloatPointArray StartPoints;  // in the numbering of TCoordCostSite::Site
    // Filled by the site generator of a network run (empty for sites read from a file):
    // the links reached, sorted by link, each once; the starts on links.
    bool HasLinkReach = false;
    std::vector<TLinkReachCost> LinkReach;
    std::vector<TLinkStartCost> LinkStarts;

    // The text file, lines ended by CR LF:
    //   <number of start points>
    //   <x> <y>                       one line per start point
    //   <number of sites>
    //   <Cost> <Site> <P.x> <P.y>     one line per site, in list order
    // Reals take 23 characters: a sign ("-" or a blank), 15 significant
    // digits as d.dddddddddddddd, "E", the exponent's sign and 4 digits
    // (" 1.50000000000000E+0000"); so a positive value follows its separating
    // blank with a second one. Cost is written as its single value widened.
    // A file that cannot be created raises EFCreateError; a failed write
    // removes the file and raises.
    void Export2Txt(const std::string& filename) const;
    // Reads the file: the start points are replaced, the sites appended
    // (as points) after those already held. Numbers are free-format text
    // (blanks, tabs and line ends before a number are skipped; the rest of
    // a line after its numbers is ignored). A file that cannot be opened
    // raises EFOpenError; a short or malformed file, a count the file cannot
    // hold, a site number that names no start point, nan or infinity, or a
    // cost beyond the range of a single raises EInOutError naming the file
    // and line, and then nothing in the container has changed.
    void ImportFromText(const std::string& filename);
};

// The 23-character real text of the site file.
std::string SiteFileReal(double value);

}  // namespace tarnex
