#include "gis/tarnex_init.h"

#include <mutex>

#include "gis/tarnex_charset.h"
#include "foundation/tarnex_codepage.h"
#include "gis/tarnex_epsg_coordsys.h"
#include "gis/tarnex_giswriter.h"
#include "gis/bindings/alphashape.h"

namespace tarnex {

namespace {

// Every table the library builds at start, in dependency order. The invariant
// number and date formats need nothing built: they are constants of
// tarnex_format and tarnex_functions.
void BuildTables() {
    InitializeCodePages();
    InitializeCharsets();
    InitializeEPSGCoordsys();
    InitializeGISWriters();  // probes the TAB libraries
    AlphaShapeLoad();        // the alpha-shape library beside the program
}

}  // namespace

void Initialize() {
    static std::once_flag once;
    std::call_once(once, BuildTables);
}

}  // namespace tarnex
