// The dBase table reader: the input is a .dbf. Every column's descriptor
// and every value of every record is read as text, integer and number, and
// one record past the end.
#include "fuzz_import_common.h"
#include "gis/tarnex_dbffiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzimport::WriteFile("in.dbf", data, size);
    try {
        tarnex::TDbfFile table(fuzzimport::Folder() + "in.dbf", 0);
        table.Open(false);
        // Every record takes at least a byte of the file, so this bounds a
        // header's count without hiding any record the file holds.
        const int64_t last = std::min<int64_t>(table.RecordCount(), static_cast<int64_t>(size)) + 1;
        for (int32_t k = 0; k < table.FieldCount(); ++k) {
            tarnex::Tdbffield field;
            table.FieldInfo(k, field);
        }
        for (int64_t r = 1; r <= last; ++r) {
            table.IsDeleted(r);
            for (int32_t k = 0; k < table.FieldCount(); ++k) {
                table.ReadString(k, r);
                table.ReadInteger(k, r);
                table.ReadFloat(k, r);
            }
        }
    } catch (const tarnex::Exception&) {
    }
    return 0;
}
