// The writer factory and the load statuses of the TAB libraries.
#include "bindings/efal.h"
#include "bindings/mfal.h"
#include "bindings/mitab.h"
#include "tarnex_format.h"
#include "tarnex_giswriter.h"
#include "tarnex_giswriter_efal.h"
#include "tarnex_giswriter_mfal.h"
#include "tarnex_giswriter_tab.h"

// Each format writer is a module of its own; until one is part of the build
// its format is written as MIF.
#if __has_include("tarnex_giswriter_mif.h")
#include "tarnex_giswriter_mif.h"
#define TARNEX_HAVE_MIF 1
#endif
#if __has_include("tarnex_giswriter_dbf.h")
#include "tarnex_giswriter_dbf.h"
#define TARNEX_HAVE_DBF 1
#endif
#if __has_include("tarnex_giswriter_shp.h")
#include "tarnex_giswriter_shp.h"
#define TARNEX_HAVE_SHP 1
#endif
#if __has_include("tarnex_giswriter_csv.h")
#include "tarnex_giswriter_csv.h"
#define TARNEX_HAVE_CSV 1
#endif
#if __has_include("tarnex_giswriter_array.h")
#include "tarnex_giswriter_array.h"
#define TARNEX_HAVE_ARRAY 1
#endif
#if __has_include("tarnex_giswriter_kml.h")
#include "tarnex_giswriter_kml.h"
#define TARNEX_HAVE_KML 1
#endif
#if __has_include("tarnex_giswriter_gml.h")
#include "tarnex_giswriter_gml.h"
#define TARNEX_HAVE_GML 1
#endif
#if __has_include("tarnex_giswriter_gpx.h")
#include "tarnex_giswriter_gpx.h"
#define TARNEX_HAVE_GPX 1
#endif
#if __has_include("tarnex_giswriter_geojson.h")
#include "tarnex_giswriter_geojson.h"
#define TARNEX_HAVE_GEOJSON 1
#endif

namespace tarnex {

bool TGISWriter::MITAB_supported() { return MitabLoaded(); }
bool TGISWriter::MFAL_supported() { return MfalLoaded(); }
bool TGISWriter::EFAL_supported() { return EfalLoaded(); }
void TGISWriter::EFAL_Load(const std::string& libpath) { EfalLoad(libpath); }

namespace {

std::unique_ptr<TGISWriter> MakeMIF([[maybe_unused]] TGISFormat Inp) {
#ifdef TARNEX_HAVE_MIF
    return std::make_unique<TGISWriterMIF>();
#else
    throw Exception(Format("No writer for the GIS format %s", {GISFormatNames[Inp]}));
#endif
}

}  // namespace

// The library formats (MITAB, MFAL, EFAL, EFALx) need their library loaded;
// otherwise they are written as MIF.
std::unique_ptr<TGISWriter> TGISWriter::GetGISObject(TGISFormat Inp) {
    if (Inp == gfMITAB && MitabLoaded()) return std::make_unique<TGISWriterMITAB>();
    if (Inp == gfMFAL && MfalLoaded()) return std::make_unique<TGISWriterMFAL>();
    if (Inp == gfEFAL && EfalLoaded()) return std::make_unique<TGISWriterEFAL>();
    if (Inp == gfEFALx && EfalLoaded()) return std::make_unique<TGISWriterEFALx>();
    switch (Inp) {
#ifdef TARNEX_HAVE_DBF
        case gfDBF: return std::make_unique<TGISWriterDBF>();
#endif
#ifdef TARNEX_HAVE_SHP
        case gfSHP: return std::make_unique<TGISWriterSHP>();
#endif
#ifdef TARNEX_HAVE_CSV
        case gfCSV: return std::make_unique<TGISWriterCSV>();
#endif
#ifdef TARNEX_HAVE_ARRAY
        case gfArray: return std::make_unique<TGISWriterArray>();
#endif
#ifdef TARNEX_HAVE_GML
        case gfGML2: return std::make_unique<TGISWriterGML2>();
#endif
#ifdef TARNEX_HAVE_KML
        case gfKML2: return std::make_unique<TGISWriterKML2>();
#endif
#ifdef TARNEX_HAVE_GEOJSON
        case gfGeoJSON: return std::make_unique<TGISWriterGeoJSON>();
#endif
#if defined(TARNEX_HAVE_MIF)
        case gfMIF8: return std::make_unique<TGISWriterMIF8>();
#endif
#ifdef TARNEX_HAVE_GPX
        case gfGPX: return std::make_unique<TGISWriterGPX>();
#endif
        default: return MakeMIF(Inp);
    }
}

// Start-up of the writer module: the TAB libraries are probed once.
void InitializeGISWriters() {
    MitabLoad();
    MfalLoad();
}

}  // namespace tarnex
