// Reading the polygon layers of the isochrone tests back with GDAL/OGR, and
// turning OGR geometries into GEOS ones for the comparisons.
#pragma once

#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <string>
#include <vector>

#include "isochrone/geos_test_util.h"

namespace tarnex::geostest {

// The features of the first layer of path, in file order; empty when it
// cannot be opened.
inline std::vector<OGRFeatureUniquePtr> ReadLayer(const std::string& path) {
    GDALAllRegister();
    std::vector<OGRFeatureUniquePtr> out;
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
    if (!ds) return out;
    for (auto& f : ds->GetLayer(0)) out.emplace_back(f.release());
    return out;
}

inline Geom FromOgr(const Context& c, const OGRGeometry* g) {
    std::vector<unsigned char> wkb(g->WkbSize());
    g->exportToWkb(wkbNDR, wkb.data());
    return Own(c, GEOSGeomFromWKB_buf_r(c.h, wkb.data(), wkb.size()));
}

}  // namespace tarnex::geostest
