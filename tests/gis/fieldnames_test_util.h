// The field names GDAL's own drivers give a table, the reference for the
// writers' shortened names.
#pragma once

#include <gdal.h>
#include <ogr_api.h>

#include <string>
#include <vector>

namespace tarnex::gistest {

// Creates a layer of string fields with the names in order through the
// driver ("ESRI Shapefile", "MapInfo File") in Path and returns the names
// the layer then has; fewer names when the driver refused one.
inline std::vector<std::string> GdalFieldNames(const std::string& Driver, const std::string& Path,
                                               const std::vector<std::string>& Names,
                                               const char* const* Options = nullptr) {
    GDALAllRegister();
    std::vector<std::string> out;
    GDALDriverH drv = GDALGetDriverByName(Driver.c_str());
    if (!drv) return out;
    GDALDatasetH ds = GDALCreate(drv, Path.c_str(), 0, 0, 0, GDT_Unknown, const_cast<char**>(Options));
    if (!ds) return out;
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "names", nullptr, wkbPoint, nullptr);
    if (layer) {
        for (const std::string& n : Names) {
            OGRFieldDefnH fd = OGR_Fld_Create(n.c_str(), OFTString);
            OGR_Fld_SetWidth(fd, 10);
            OGR_L_CreateField(layer, fd, TRUE);
            OGR_Fld_Destroy(fd);
        }
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i)
            out.emplace_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i)));
    }
    GDALClose(ds);
    return out;
}

}  // namespace tarnex::gistest
