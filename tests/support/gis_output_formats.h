// Every output format of the writer factory, and where an independent reader
// finds what a writer of that format wrote: the file GDAL opens and its
// layer. Used by the tests that run one output through every format.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "gis/tarnex_giswriter.h"

namespace tarnex::gistest {

inline constexpr TGISFormat AllGISFormats[] = {gfMIF, gfDBF,     gfSHP,  gfCSV,  gfArray, gfMITAB, gfGML2,
                                               gfKML2, gfGeoJSON, gfMFAL, gfMIF8, gfEFAL,  gfEFALx, gfGPX};

inline std::string FormatName(TGISFormat GF) { return std::string(GISFormatNames[GF]); }

// The file GDAL opens for the output Base of a writer the factory made for
// GF; empty for the in-memory table. A library format whose library is not
// loaded is written as MIF.
inline std::string ReadableFile(TGISFormat GF, const std::string& Base) {
    switch (GF) {
        case gfArray: return {};
        case gfDBF: return Base + ".dbf";
        case gfSHP: return Base + ".shp";
        case gfCSV: return Base + ".csv";
        case gfMITAB: return Base + (TGISWriter::MITAB_supported() ? ".tab" : ".mif");
        case gfMFAL: return Base + (TGISWriter::MFAL_supported() ? ".tab" : ".mif");
        case gfEFAL:
        case gfEFALx: return Base + (TGISWriter::EFAL_supported() ? ".tab" : ".mif");
        case gfGML2: return Base + ".xml";
        case gfKML2: return Base + ".kml";
        case gfGeoJSON: return Base + ".geojson";
        case gfGPX: return Base + ".gpx";
        case gfMIF:
        case gfMIF8: break;
    }
    return Base + ".mif";
}

// GPX keeps points as waypoints (GDAL's layer 0) and lines as routes
// (layer 1); every other format has one layer.
inline int ReadableLayer(TGISFormat GF, TObjectTypes Kind) { return GF == gfGPX && Kind != otPoint ? 1 : 0; }

// The names of the files in Dir.
inline std::set<std::string> FilesIn(const std::string& Dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Dir)) names.insert(e.path().filename().string());
    return names;
}

}  // namespace tarnex::gistest
