// The writer factory and the load statuses of the TAB libraries.
#include "bindings/efal.h"
#include "bindings/mfal.h"
#include "bindings/mitab.h"
#include "tarnex_giswriter.h"

#include "tarnex_giswriter_array.h"
#include "tarnex_giswriter_csv.h"
#include "tarnex_giswriter_dbf.h"
#include "tarnex_giswriter_geojson.h"
#include "tarnex_giswriter_gml.h"
#include "tarnex_giswriter_gpx.h"
#include "tarnex_giswriter_kml.h"
#include "tarnex_giswriter_mif.h"
#include "tarnex_giswriter_shp.h"

namespace tarnex {

bool TGISWriter::MITAB_supported() { return MitabLoaded(); }
bool TGISWriter::MFAL_supported() { return MfalLoaded(); }
bool TGISWriter::EFAL_supported() { return EfalLoaded(); }
void TGISWriter::EFAL_Load(const std::string& libpath) { EfalLoad(libpath); }

// A library format (MITAB, MFAL, EFAL, EFALx) whose library is not loaded is
// written as MIF, like gfMIF itself.
std::unique_ptr<TGISWriter> TGISWriter::GetGISObject(TGISFormat Inp) {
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

// Start-up of the writer module: the TAB libraries are probed once.
void InitializeGISWriters() {
    MitabLoad();
    MfalLoad();
}

}  // namespace tarnex
