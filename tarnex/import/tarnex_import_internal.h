// Helpers shared by the line-file readers of the import.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/tarnex_exceptions.h"
#include "gis/tarnex_dbffiles.h"

namespace tarnex {

// Opens the attribute table of the inputs for z-levels: Exception "Invalid
// fields for Z-levels defined" when a field index is not below its field count.
// A .dbf cut short gives its whole records, the missing ones read as 0; its
// damage is in Dbf.Damage() (or its file's) for the import report.
inline void OpenZLevelTable(TDbfFiles& Dbf, int32_t FromField, int32_t ToField) {
    Dbf.Open(TDbfDamage::ReadWhole);
    if (FromField >= Dbf.FieldCount() || ToField >= Dbf.FieldCount())
        throw Exception("Invalid fields for Z-levels defined");
}

// The z-levels of table record Record (of a TDbfFiles or one TDbfFile):
// EOutOfRange "Z-levels of out range (-9..9)" outside -9..9.
template <typename Table, typename RecordNumber>
void ReadZLevels(Table& Dbf, int32_t FromField, int32_t ToField, RecordNumber Record, int32_t& ZFrom, int32_t& ZTo) {
    const int64_t z1 = Dbf.ReadInteger(FromField, Record);
    const int64_t z2 = Dbf.ReadInteger(ToField, Record);
    if (z1 < -9 || z1 > 9 || z2 < -9 || z2 > 9) throw EOutOfRange("Z-levels of out range (-9..9)");
    ZFrom = static_cast<int32_t>(z1);
    ZTo = static_cast<int32_t>(z2);
}

// A damaged input file: EReadError whose message starts with the file name.
[[noreturn]] inline void DamagedInput(const std::string& File, const std::string& What) {
    throw EReadError(File + ": " + What);
}

}  // namespace tarnex
