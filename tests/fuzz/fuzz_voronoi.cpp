// libFuzzer target: random site sets through TVoronoi::execute into the
// in-memory writer, in the triangulation and Voronoi-line modes.
//
// The input is read as a small program so that the interesting sets come
// easily: raw doubles (NaN, infinities and extremes included), points of a
// coarse grid (collinear runs, lattices, co-circular quadruples), repeats of
// the last point (duplicates) and steps along a line through it; a cost
// byte of 254 is a cost that is not a number.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>

#include "foundation/tarnex_exceptions.h"
#include "gis/tarnex_giswriter_array.h"
#include "isochrone/tarnex_voronoi.h"

namespace {

using namespace tarnex;

class Reader {
public:
    Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    bool More() const { return i_ < n_; }
    uint8_t Byte() { return i_ < n_ ? d_[i_++] : 0; }
    double Double() {
        double v = 0;
        if (n_ - i_ >= sizeof v) {
            std::memcpy(&v, d_ + i_, sizeof v);
            i_ += sizeof v;
        } else {
            i_ = n_;
        }
        return v;
    }

private:
    const uint8_t* d_;
    size_t n_;
    size_t i_ = 0;
};

// Whether the builder may refuse the sites with e: each refusal it
// documents, only where the sites give its cause. Coordinates out of range
// are judged by what can cause them (a coordinate or extent beyond the
// magnitudes, or a coordinate small enough to lie within MinSiteDifference
// of another), not by the builder's exact rule again; the triangulations
// compute no vertices and take any finite sites.
bool Refusable(const Exception& e, TVoronoiMode mode, const TCoordCostSiteList& sites, bool finite, bool costs) {
    const std::string m = e.what();
    if (dynamic_cast<const EOutOfRange*>(&e)) {
        if (mode == vmTriangulationLine || mode == vmTriangulationSimple) return false;
        if (m.rfind("The sites' coordinates are out of range: ", 0) != 0) return false;
        double largest = 0, xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
        bool small = false;
        for (const TCoordCostSite& s : sites) {
            largest = std::max({largest, std::fabs(s.P.x), std::fabs(s.P.y)});
            xmin = std::min(xmin, s.P.x), xmax = std::max(xmax, s.P.x);
            ymin = std::min(ymin, s.P.y), ymax = std::max(ymax, s.P.y);
            for (const double v : {s.P.x, s.P.y})
                small |= v != 0 && std::fabs(v) < TVoronoi::MinSiteDifference * 0x1p54;
        }
        largest = std::max({largest, xmax - xmin, ymax - ymin});
        return largest < TVoronoi::MinSiteMagnitude || largest > TVoronoi::MaxSiteMagnitude || small;
    }
    if (m.find("has a coordinate that is not a finite number") != std::string::npos) return !finite;
    if (m.find("has a cost that is not a number") != std::string::npos) return !costs;
    return finite && m == "The sites span more than the coordinate range can hold";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r(data, size);
    const uint8_t head = r.Byte();
    const TVoronoiMode mode = static_cast<TVoronoiMode>(head % 3);
    TPolyGeneration pg;
    bool finite = true, costs = true;
    TFloatPoint last{0, 0};
    while (r.More() && pg.CoordCostSiteList.Count() < 4000) {
        const uint8_t op = r.Byte();
        TCoordCostSite s;
        switch (op % 4) {
            case 0:
                s.P = {r.Double(), r.Double()};
                break;
            case 1:
                s.P = {static_cast<int8_t>(r.Byte()) * 0.5, static_cast<int8_t>(r.Byte()) * 0.5};
                break;
            case 2:
                s.P = last;
                break;
            default: {
                const int k = (op >> 2) % 8 + 1;
                s.P = {last.x + k * static_cast<int8_t>(r.Byte()) * 0.25,
                       last.y + k * static_cast<int8_t>(r.Byte()) * 0.25};
                break;
            }
        }
        const uint8_t c = r.Byte();
        s.Cost = c == 255 ? 1e38f : c == 254 ? NAN : static_cast<float>(c) / 4;
        s.Site = 65535;
        if (!std::isfinite(s.P.x) || !std::isfinite(s.P.y)) finite = false;
        if (std::isnan(s.Cost)) costs = false;
        last = s.P;
        pg.CoordCostSiteList.Add(s);
    }
    // The sites as given: the builder sorts and merges its list in place.
    const TCoordCostSiteList given = pg.CoordCostSiteList;

    TGISWriterArray w;
    TVoronoi v;
    v.SetPolyGeneration(&pg);
    v.SetGISwriter(&w);
    v.SetMode(mode);
    v.SetSlope((head & 0x10) != 0);
    v.SetMilesOutput((head & 0x20) != 0);
    try {
        v.execute();
    } catch (const Exception& e) {
        // Refused input: nothing may be left in the table.
        if (!Refusable(e, mode, given, finite, costs)) std::abort();
        if (w.GISarray->RecCount != 0) std::abort();
        return 0;
    }
    if (!finite || !costs) std::abort();  // a NaN or infinity got through
    const TGISArray& t = *w.GISarray;
    for (int32_t i = 0; i < t.RecCount; ++i)
        for (const auto& part : t.Rec[static_cast<size_t>(i)].Coord)
            for (const TFloatPoint& p : part)
                if (!std::isfinite(p.x) || !std::isfinite(p.y)) std::abort();
    // Costs and slopes are numbers too.
    for (int32_t i = 0; i < t.RecCount; ++i)
        for (const TGISValue& a : t.Rec[static_cast<size_t>(i)].Attr)
            if (const double* d = std::get_if<double>(&a); d && std::isnan(*d)) std::abort();
    return 0;
}
