// Helpers of the distance-matrix tests: random lists on a grid, records read
// back from a CSV file or the in-memory table, and a recording writer that
// fills up after k records or fails at a chosen record.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "gis/tarnex_giswriter.h"
#include "gis/tarnex_giswriter_array.h"
#include "isochrone/isochrone_test_util.h"
#include "isochrone/tarnex_matrix.h"
#include "isochrone/tarnex_matrix_rows.h"
#include "search/tarnex_routecalc.h"

namespace tarnex_test {

// n distinct-or-not random nodes of the grid (lake nodes excluded).
inline tarnex::TIntegerList RandomNodes(const TOpenGrid& g, int32_t n, std::mt19937& rng) {
    tarnex::TIntegerList NL;
    while (NL.Count() < n) {
        const int32_t node = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(g.nw.NodeCount()));
        NL.Add(node);
    }
    return NL;
}

// n random nodes with at least one link.
inline tarnex::TIntegerList LinkedNodes(const TOpenGrid& g, int32_t n, std::mt19937& rng) {
    tarnex::TIntegerList NL;
    while (NL.Count() < n) {
        const tarnex::TIntegerList one = RandomNodes(g, 1, rng);
        if (g.nw.Degree(one[0]) > 0) NL.Add(one[0]);
    }
    return NL;
}

// 14 x 16 nodes, 30 % one-way links, speeds varying by row and column, and
// a lake without nodes (rows 5-7, columns 6-9).
inline TGridOptions OneWayGrid(uint32_t seed) {
    TGridOptions o;
    o.Rows = 14;
    o.Cols = 16;
    o.OneWayShare = 0.3;
    o.Seed = seed;
    o.RowSpeedKmh = {30, 50, 90};
    o.ColSpeedKmh = {40, 70};
    o.LakeRow0 = 5;
    o.LakeRow1 = 7;
    o.LakeCol0 = 6;
    o.LakeCol1 = 9;
    return o;
}

// n random locations (some on a node, some in the middle) with their points.
inline tarnex::TLocationList RandomLocations(const TOpenGrid& g, int32_t n, std::mt19937& rng) {
    tarnex::TLocationList LL;
    while (LL.Count() < n) {
        const int32_t link = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(g.nw.LinkCount()));
        if (g.nw.FLength[static_cast<size_t>(link)] == 0) continue;
        const uint32_t r = rng() % 8;
        const double p = r == 0 ? 0.0 : r == 1 ? 1.0 : r == 2 ? 0.5 : (rng() % 1000) / 1000.0;
        const tarnex::TLocation loc{link, p};
        LL.Add4(loc, g.nw.Location2Coordinate(loc, 0));
    }
    return LL;
}

// n random points inside the grid's extent (planar metres).
inline tarnex::TLocationList RandomPoints(const TOpenGrid& g, int32_t n, std::mt19937& rng) {
    const double w = (g.Grid.Options.Cols - 1) * g.Grid.Options.SpacingKm * 1000;
    const double h = (g.Grid.Options.Rows - 1) * g.Grid.Options.SpacingKm * 1000;
    std::uniform_real_distribution<double> ux(-200, w + 200), uy(-200, h + 200);
    tarnex::TLocationList LL;
    for (int32_t i = 0; i < n; ++i) LL.Add5(ux(rng), uy(rng));
    return LL;
}

// Lines of a CSV file, header first.
inline std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The records of a CSV file, sorted (worker runs interleave origins).
inline std::vector<std::string> SortedRecords(const std::string& path) {
    std::vector<std::string> lines = ReadLines(path);
    if (!lines.empty()) lines.erase(lines.begin());
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A value of the in-memory table as text.
inline std::string ValueText(const tarnex::TGISValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<int32_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return tarnex::FloatToStrInvariant(*d);
    return "?";
}

// What a recording writer saw.
struct TWriterLog {
    std::vector<std::string> Records;  // attribute texts, in order
    std::vector<int32_t> Parts;        // parts announced per record
    // Sections written per record (after the writer joined them).
    std::vector<std::vector<tarnex::TFloatPointArrayEx>> Sections;
    bool Closed = false, Dropped = false;
};

// Records objects; reports full after FullAfter records (0: never) and
// raises at record FailAt (1-based; 0: never).
class TRecordingWriter : public tarnex::TGISWriter {
public:
    TRecordingWriter(std::shared_ptr<TWriterLog> log, int32_t fullAfter, int32_t failAt)
        : FLog(std::move(log)), FFullAfter(fullAfter), FFailAt(failAt) {}
    void AddPoint(double, double, const std::string&) override {}
    void Close() override { FLog->Closed = true; }
    void Drop() override { FLog->Dropped = true; }

protected:
    void WriteObjectHeader(int32_t NumParts, const std::string& Attrib) override {
        if (FFailAt != 0 && static_cast<int32_t>(FLog->Records.size()) + 1 == FFailAt)
            throw tarnex::Exception("disk on fire");
        TGISWriter::WriteObjectHeader(NumParts, Attrib);
        FLog->Records.push_back(Attrib);
        FLog->Parts.push_back(NumParts);
        FLog->Sections.emplace_back();
        if (FFullAfter != 0 && static_cast<int32_t>(FLog->Records.size()) >= FFullAfter) fFileIsFull = true;
    }
    void WriteSection(int32_t Index, const tarnex::TFloatPointArrayEx& SegList) override {
        TGISWriter::WriteSection(Index, SegList);
        FLog->Sections.back().push_back(SegList);
    }

private:
    std::shared_ptr<TWriterLog> FLog;
    int32_t FFullAfter, FFailAt;
};

inline tarnex::TMatrixWriterFactory RecordingFactory(std::shared_ptr<TWriterLog> log, int32_t fullAfter,
                                                     int32_t failAt) {
    return [log, fullAfter, failAt](const tarnex::TNetwork&, const std::string&, tarnex::TGISFormat) {
        return std::unique_ptr<tarnex::TGISWriter>(new TRecordingWriter(log, fullAfter, failAt));
    };
}

// What Run writes through a recording writer (full after FullAfter
// records, failing at record FailAt; 0: never).
template <typename F>
std::shared_ptr<TWriterLog> Recorded(F&& Run, int32_t FullAfter = 0, int32_t FailAt = 0) {
    auto log = std::make_shared<TWriterLog>();
    tarnex::TMatrixWriterOverride o(RecordingFactory(log, FullAfter, FailAt));
    Run();
    return log;
}

// A straight line of five nodes 12.4 km apart at 60 km/h, repeated in Rows
// rows 12.4 km apart; link k of the lower row runs east from 12.4 (k - 1) km.
inline TGridOptions LineGrid(int32_t Rows = 1) {
    TGridOptions o;
    o.Rows = Rows;
    o.Cols = 5;
    o.SpacingKm = 12.4;
    return o;
}

// LineGrid(Rows) with a route calculator on it: fastest (else shortest)
// routes without turn costs, Decimals for distance and time.
struct TLineCalc {
    TLineCalc(int32_t Rows, bool Fastest, int32_t Decimals) : g(LineGrid(Rows)), calc(g.nw, false) {
        if (Fastest)
            calc.SetFastest(false);
        else
            calc.SetShortest(false);
        calc.SetDecimalsDist(Decimals);
        calc.SetDecimalsTime(Decimals);
    }
    TOpenGrid g;
    tarnex::TRouteCalc calc;
};

// Relative agreement of two single costs (both unreached counts too).
inline bool Near(float a, float b, double rel = 1e-5) {
    if (a >= tarnex::InfiniteCost || b >= tarnex::InfiniteCost) return a == b;
    return std::fabs(double(a) - double(b)) <= rel * std::max(1.0, std::fabs(double(b)));
}

}  // namespace tarnex_test
