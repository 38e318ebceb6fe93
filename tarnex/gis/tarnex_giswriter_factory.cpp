// The writer factory and the load statuses of the TAB libraries.
#include "gis/bindings/efal.h"
#include "gis/bindings/mfal.h"
#include "gis/bindings/mitab.h"
#include "gis/tarnex_giswriter.h"
#include "gis/tarnex_giswriter_efal.h"
#include "gis/tarnex_giswriter_mfal.h"
#include "gis/tarnex_giswriter_tab.h"
#include "gis/tarnex_giswriter_array.h"
#include "gis/tarnex_giswriter_csv.h"
#include "gis/tarnex_giswriter_dbf.h"
#include "gis/tarnex_giswriter_geojson.h"
#include "gis/tarnex_giswriter_gml.h"
#include "gis/tarnex_giswriter_gpx.h"
#include "gis/tarnex_giswriter_kml.h"
#include "gis/tarnex_giswriter_mif.h"
#include "gis/tarnex_giswriter_shp.h"

namespace tarnex {

bool TGISWriter::MITAB_supported() { return MitabLoaded(); }
bool TGISWriter::MFAL_supported() { return MfalLoaded(); }
bool TGISWriter::EFAL_supported() { return EfalLoaded(); }
void TGISWriter::EFAL_Load(const std::string& libpath) { EfalLoad(libpath); }

// A library format (MITAB, MFAL, EFAL, EFALx) whose library is not loaded is
// written as MIF, like gfMIF itself.
std::unique_ptr<TGISWriter> TGISWriter::GetGISObject(TGISFormat Inp) {
    if (Inp == gfMITAB && MitabLoaded()) return std::make_unique<TGISWriterMITAB>();
    if (Inp == gfMFAL && MfalLoaded()) return std::make_unique<TGISWriterMFAL>();
    if (Inp == gfEFAL && EfalLoaded()) return std::make_unique<TGISWriterEFAL>();
    if (Inp == gfEFALx && EfalLoaded()) return std::make_unique<TGISWriterEFALx>();
    switch (Inp) {
        case gfDBF: return std::make_unique<TGISWriterDBF>();
        case gfSHP: return std::make_unique<TGISWriterSHP>();
        case gfCSV: return std::make_unique<TGISWriterCSV>();
        case gfArray: return std::make_unique<TGISWriterArray>();
        case gfGML2: return std::make_unique<TGISWriterGML2>();
        case gfKML2: return std::make_unique<TGISWriterKML2>();
        case gfGeoJSON: return std::make_unique<TGISWriterGeoJSON>();
        case gfMIF8: return std::make_unique<TGISWriterMIF8>();
        case gfGPX: return std::make_unique<TGISWriterGPX>();
        default: return std::make_unique<TGISWriterMIF>();
    }
}

std::vector<std::string> GISOutputExtensions(TGISFormat GF) {
    // A MapInfo table: MapInfo keeps the index of its indexed fields in .ind.
    const std::vector<std::string> tab = {".tab", ".map", ".dat", ".id", ".ind"};
    // A shapefile's files (.dbf and .cpg come from the table writer, .prj
    // and .cpg only with a projection or code page), then the spatial
    // indexes GDAL (.qix) and ArcGIS (.sbn, .sbx) make beside it. A .dbf
    // written alone is also read as a shapefile's table, so the files of a
    // shapefile of its name would be read with it.
    const std::vector<std::string> shp = {".shp", ".shx", ".dbf", ".prj", ".cpg", ".qix", ".sbn", ".sbx"};
    const std::vector<std::string> mif = {".mif", ".mid"};
    if (GF == gfMITAB && MitabLoaded()) return tab;
    if (GF == gfMFAL && MfalLoaded()) return tab;
    if ((GF == gfEFAL || GF == gfEFALx) && EfalLoaded()) return tab;
    switch (GF) {
        case gfDBF:
        case gfSHP: return shp;
        case gfCSV: return {".csv"};
        case gfArray: return {};
        // GDAL keeps the schema it read from the document in .gfs.
        case gfGML2: return {".xml", ".xsd", ".gfs"};
        case gfKML2: return {".kml"};
        case gfGeoJSON: return {".geojson"};
        case gfGPX: return {".gpx"};
        default: return mif;
    }
}

// Start-up of the writer module: the TAB libraries are probed once.
void InitializeGISWriters() {
    MitabLoad();
    MfalLoad();
}

}  // namespace tarnex
