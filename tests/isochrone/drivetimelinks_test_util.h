// Shared pieces of the drive-time link tests: an opened grid that may be
// changed before it is written (one-way codes, times), and the records of
// an array output read back as plain values.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "gis/tarnex_giswriter_array.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"
#include "support/grid_network.h"
#include "support/test_files.h"

namespace tarnex_test {

// A grid written to a private folder and opened, times in time set 0.
class TOpenDriveGrid {
public:
    explicit TOpenDriveGrid(TGridNetwork g) : Grid(std::move(g)) {
        dir_ = tarnex::testfiles::MakeTempDir("tarnex_drivetime");
        Folder = WriteNetworkFolder(dir_, Grid.Net);
        Grid.Number(Folder);
        nw.SetDirectory(Folder.Directory);
        nw.Open(true, false, true, 0);
        Grid.ApplyTimes(nw, 0);
    }
    ~TOpenDriveGrid() {
        nw.Close();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TOpenDriveGrid(const TOpenDriveGrid&) = delete;
    TOpenDriveGrid& operator=(const TOpenDriveGrid&) = delete;

    const std::string& Dir() const { return dir_; }
    TRefGraph RefByTime() const { return MakeRefGraph(Folder, Grid.Time); }

    TGridNetwork Grid;
    TTestNetworkFolder Folder;
    tarnex::TNetwork nw;

private:
    std::string dir_;
};

// A straight road of n links west to east, each 1 km at 60 km/h (1 minute).
inline TGridNetwork MakePath(int32_t links) {
    TGridOptions o;
    o.Rows = 1;
    o.Cols = links + 1;
    return MakeGridNetwork(o);
}

// One record of a link layer.
struct TLinkRecord {
    std::string Center;  // as text: the number or the name
    int32_t Link = 0, Step = 0;
    double Cost1 = 0, Cost2 = 0;
    std::vector<tarnex::TFloatPoint> Points;
};

inline std::string ValueText(const tarnex::TGISValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
    return "?";
}
inline double ValueNumber(const tarnex::TGISValue& v) {
    if (const auto* i = std::get_if<int32_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return std::nan("");
}

// The records of the calculator's array after an output in gfArray; fields
// as the layer has them (Center and Step may be missing).
inline std::vector<TLinkRecord> ArrayRecords(const tarnex::TCalc& calc) {
    std::vector<TLinkRecord> r;
    const tarnex::TGISArray& a = *calc.GISarray;
    auto field = [&](const char* name) {
        for (size_t i = 0; i < a.Field.size(); ++i)
            if (a.Field[i].Name == name) return static_cast<int>(i);
        return -1;
    };
    const int center = field("Center"), link = field("Link"), step = field("Step"), c1 = field("Cost1"),
              c2 = field("Cost2");
    for (int32_t k = 0; k < a.RecCount; ++k) {
        const tarnex::TRec& rec = a.Rec[static_cast<size_t>(k)];
        TLinkRecord x;
        if (center >= 0) x.Center = ValueText(rec.Attr[static_cast<size_t>(center)]);
        x.Link = static_cast<int32_t>(ValueNumber(rec.Attr[static_cast<size_t>(link)]));
        if (step >= 0) x.Step = static_cast<int32_t>(ValueNumber(rec.Attr[static_cast<size_t>(step)]));
        if (c1 >= 0) x.Cost1 = ValueNumber(rec.Attr[static_cast<size_t>(c1)]);
        if (c2 >= 0) x.Cost2 = ValueNumber(rec.Attr[static_cast<size_t>(c2)]);
        if (!rec.Coord.empty()) x.Points.assign(rec.Coord[0].begin(), rec.Coord[0].end());
        r.push_back(std::move(x));
    }
    return r;
}

// Planar length of a polyline (metres on the metre grids).
inline double PolylineLength(const std::vector<tarnex::TFloatPoint>& p) {
    double s = 0;
    for (size_t i = 1; i < p.size(); ++i) s += std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
    return s;
}

}  // namespace tarnex_test
