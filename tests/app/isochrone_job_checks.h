// What the isochrone-job tests check on an output: read back by GDAL in each
// output format, and every polygon valid under GEOS (through OGR, which hands
// validity to GEOS).
#pragma once

#include <gtest/gtest.h>
#include <ogr_api.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gis/tarnex_giswriter.h"
#include "network/tarnex_network.h"
#include "search/tarnex_spatialsearch.h"
#include "support/gis_sample_layer.h"

namespace kelvane_test {

// The file GDAL opens for an output written as AFormat.
inline std::string OutputFile(const std::string& AOutput, tarnex::TGISFormat AFormat) {
    switch (AFormat) {
        case tarnex::gfMIF: return AOutput + ".mif";
        case tarnex::gfGeoJSON: return AOutput + ".geojson";
        default: return AOutput + ".shp";
    }
}

inline std::string FormatName(tarnex::TGISFormat AFormat) {
    return std::string(tarnex::GISFormatNames[static_cast<size_t>(AFormat)]);
}

struct OutputCheck {
    bool Opened = false;
    std::string Error;
    tarnex::gistest::OgrLayer Layer;
    int Polygons = 0;       // features of polygon kind
    int InvalidPolygons = 0;
    std::string FirstInvalid;  // GEOS's reason is in the log; the WKT here
};

// Reads the output with GDAL and tests every polygon feature with GEOS.
inline OutputCheck CheckOutput(const std::string& AOutput, tarnex::TGISFormat AFormat) {
    OutputCheck c;
    const std::string file = OutputFile(AOutput, AFormat);
    if (!std::filesystem::exists(file)) {
        c.Error = file + " does not exist";
        return c;
    }
    c.Layer = tarnex::gistest::ReadWithOgr(file);
    c.Opened = c.Layer.Opened;
    c.Error = c.Layer.Error;
    for (const auto& f : c.Layer.Features) {
        if (f.GeomType != wkbPolygon && f.GeomType != wkbMultiPolygon) continue;
        ++c.Polygons;
        OGRGeometryH g = nullptr;
        std::string wkt = f.Wkt;
        char* p = wkt.data();
        if (OGR_G_CreateFromWkt(&p, nullptr, &g) != OGRERR_NONE || !g || !OGR_G_IsValid(g)) {
            if (++c.InvalidPolygons == 1) c.FirstInvalid = f.Wkt.substr(0, 300);
        }
        if (g) OGR_G_DestroyGeometry(g);
    }
    return c;
}

// Expects a readable output; with APolygons, only valid polygons and at
// least one.
inline void ExpectGoodOutput(const std::string& AOutput, tarnex::TGISFormat AFormat, bool APolygons) {
    SCOPED_TRACE(AOutput + " as " + FormatName(AFormat));
    const OutputCheck c = CheckOutput(AOutput, AFormat);
    ASSERT_TRUE(c.Opened) << c.Error;
    EXPECT_FALSE(c.Layer.Features.empty());
    if (APolygons) {
        EXPECT_GT(c.Polygons, 0);
        EXPECT_EQ(c.InvalidPolygons, 0) << c.FirstInvalid;
    }
}

// The place on the network a point snaps to, as the jobs snap it.
inline tarnex::TFloatPoint SnappedPoint(tarnex::TNetwork& ANetwork, const tarnex::TFloatPoint& AP) {
    tarnex::TSpatialSearch search(ANetwork);
    return ANetwork.Location2Coordinate(search.NearestLocationSimple(AP), 0);
}

// The IDs (field 0) of the features of a service-area output, and for each
// whether its area holds AAt[ID] (on its outline too); IDs not in AAt map
// to false.
inline std::map<std::string, bool> AreasHolding(const OutputCheck& AOut,
                                                const std::map<std::string, tarnex::TFloatPoint>& AAt) {
    std::map<std::string, bool> holds;
    for (const auto& f : AOut.Layer.Features) {
        const std::string& id = f.Values.at(0);
        bool in = false;
        const auto at = AAt.find(id);
        OGRGeometryH g = nullptr;
        std::string wkt = f.Wkt;
        char* p = wkt.data();
        if (at != AAt.end() && OGR_G_CreateFromWkt(&p, nullptr, &g) == OGRERR_NONE && g) {
            OGRGeometryH pt = OGR_G_CreateGeometry(wkbPoint);
            OGR_G_SetPoint_2D(pt, 0, at->second.x, at->second.y);
            in = OGR_G_Intersects(g, pt);
            OGR_G_DestroyGeometry(pt);
        }
        if (g) OGR_G_DestroyGeometry(g);
        holds[id] = holds.count(id) ? holds[id] || in : in;
    }
    return holds;
}

// The methods whose features are polygons (the link-based ones write lines).
inline bool PolygonMethod(int32_t AMethod) { return AMethod >= 2; }

}  // namespace kelvane_test
