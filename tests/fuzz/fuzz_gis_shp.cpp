// The shapefile reader of the folder scan and the points tables, with its
// attribute table: the input is split into .shp, .shx and .dbf (a two-byte
// length, the .shp, a two-byte length, the .shx; the rest is the .dbf, none
// when empty). Every record is read forward (those marked deleted skipped)
// and again by its number, values included.
#include <filesystem>

#include "fuzz_import_common.h"
#include "gis/tarnex_gisreader.h"

namespace {

void ReadEveryRecord(const std::string& shp) {
    tarnex::TGISReaderSHP reader(shp);
    reader.TableDamage();
    if (reader.DeletedCount() < 0 || reader.DeletedCount() > reader.Count()) std::abort();
    int32_t read = 0;
    for (reader.first(); !reader.Eof(); reader.ReadNext()) ++read;
    if (read != reader.Count() - reader.DeletedCount()) std::abort();
    for (int32_t i = 1; i <= reader.Count(); ++i) {
        if (reader.ObjectType() == tarnex::otPoint)
            reader.ReadPoint(i);
        else
            reader.ReadPline(i);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzimport::WritePart("in.shp", data, size);
    fuzzimport::WritePart("in.shx", data, size);
    const std::string dbf = fuzzimport::Folder() + "in.dbf";
    if (size > 0)
        fuzzimport::WriteFile("in.dbf", data, size);
    else
        std::filesystem::remove(dbf);
    try {
        ReadEveryRecord(fuzzimport::Folder() + "in.shp");
    } catch (const tarnex::Exception&) {
    }
    return 0;
}
