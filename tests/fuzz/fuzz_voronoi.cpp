// libFuzzer target: random site sets through TVoronoi::execute into the
// in-memory writer, in the triangulation and Voronoi-line modes.
//
// The input is read as a small program so that the interesting sets come
// easily: raw doubles (NaN, infinities and extremes included), points of a
// coarse grid (collinear runs, lattices, co-circular quadruples), repeats of
// the last point (duplicates) and steps along a line through it.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r(data, size);
    const uint8_t head = r.Byte();
    const TVoronoiMode mode = static_cast<TVoronoiMode>(head % 3);
    TPolyGeneration pg;
    bool finite = true;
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
        s.Cost = c == 255 ? 1e38f : static_cast<float>(c) / 4;
        s.Site = 65535;
        if (!std::isfinite(s.P.x) || !std::isfinite(s.P.y)) finite = false;
        last = s.P;
        pg.CoordCostSiteList.Add(s);
    }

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
        // Refused input: only non-finite coordinates or an extent beyond the
        // doubles; nothing may be left in the table.
        const std::string m = e.what();
        if (finite && m != "The sites span more than the coordinate range can hold") std::abort();
        if (w.GISarray->RecCount != 0) std::abort();
        return 0;
    }
    if (!finite) std::abort();  // a NaN or infinity got through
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
