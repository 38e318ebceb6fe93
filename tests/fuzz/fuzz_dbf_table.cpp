// The dBase table reader: the input is a .dbf. It is opened as the network's
// tables open it (damage refused) and as the shapefile reader does (whole
// records kept); then every column's descriptor and every value of every
// record is read as text, integer and number, and one record past the end.
#include "fuzz_import_common.h"
#include "gis/tarnex_dbffiles.h"

namespace {

void OpenRefusingDamage(const std::string& file) {
    try {
        tarnex::TDbfFile table(file, 0);
        table.Open(false);
    } catch (const tarnex::Exception&) {
    }
}

void ReadEveryValue(const std::string& file, size_t size) {
    tarnex::TDbfFile table(file, 0);
    table.Open(false, tarnex::TDbfDamage::ReadWhole);
    // Every record the file holds takes at least a byte of it, so this bounds
    // a header's count without leaving out any record that is there.
    const int64_t last = std::min<int64_t>(table.RecordCount(), static_cast<int64_t>(size)) + 1;
    for (int32_t k = 0; k < table.FieldCount(); ++k) {
        tarnex::Tdbffield field;
        table.FieldInfo(k, field);
    }
    // A read may raise (a text column read as a number, a number that is
    // not one); the reads after it still run, or one text column would end
    // the walk at its first record.
    const auto attempt = [](const auto& read) {
        try {
            read();
        } catch (const tarnex::Exception&) {
        }
    };
    for (int64_t r = 1; r <= last; ++r) {
        table.IsDeleted(r);
        for (int32_t k = 0; k < table.FieldCount(); ++k) {
            table.ReadString(k, r);
            attempt([&] { table.ReadInteger(k, r); });
            attempt([&] { table.ReadFloat(k, r); });
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzimport::WriteFile("in.dbf", data, size);
    const std::string file = fuzzimport::Folder() + "in.dbf";
    OpenRefusingDamage(file);
    try {
        ReadEveryValue(file, size);
    } catch (const tarnex::Exception&) {
    }
    return 0;
}
