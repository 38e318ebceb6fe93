// TAB writers: MapInfo tables (FileName + ".tab", ".map", ".id", ".dat")
// written through a run-time MapInfo library. TGISWriterTAB is their common
// base (Drop deletes the four files; the periodic file-size check);
// TGISWriterMITAB writes through the MITAB binding. The MFAL and EFAL
// writers are in tarnex_giswriter_mfal.h and tarnex_giswriter_efal.h.
// The factory makes them only when their library is loaded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gis/tarnex_giswriter.h"

namespace tarnex {

// Output files pass this size and the writer reports FileIsFull.
inline constexpr int64_t TABFileSizeLimit = 2147000000;

class TGISWriterTAB : public TGISWriter {
public:
    TGISWriterTAB() = default;

    // The table is a NativeX table (only TGISWriterEFALx).
    bool nativeX() const { return fnativeX; }

    // Closes, then deletes the .tab, .map, .dat and .id files.
    void Drop() override;

protected:
    // Run after each written record: measures the .map, .id and .dat files
    // once WrittenRecords reaches NextFileCheck and plans the next check at
    // about half of the way that remains to the size limit.
    void CheckFileSize();

    bool fnativeX = false;
};

// A style colour (0x00BBGGRR) as the MapInfo libraries take it (0x00RRGGBB).
inline uint32_t SwapColorRB(uint32_t Color) {
    return ((Color & 0xFFu) << 16) | (Color & 0xFF00u) | ((Color >> 16) & 0xFFu);
}

// The items of a comma list in the grammar of SplitAttributes, without its
// count check (MFAL and EFAL attribute texts, the Bounds of a CoordSys).
std::vector<std::string> SplitCommaList(std::string_view Text);

class TGISWriterMITAB : public TGISWriterTAB {
public:
    TGISWriterMITAB() = default;
    // Releases a table still open (its files are completed); never raises.
    ~TGISWriterMITAB() override;

    // Creates the table. Raises EFCreateError when the library is not
    // loaded or cannot create it.
    void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;
    // gfInt64 raises; a width of 255 becomes 254.
    void AddField(const std::string& FieldName, TGISField Field, uint8_t Width,
                  uint8_t decimals) override;
    // A region of more than MaxRegionParts parts raises.
    void AddObject(int32_t NumParts, bool multiPolygon, const std::string& Attrib) override;
    void AddPoint(double X, double Y, const std::string& Attrib) override;
    void Close() override;

    static constexpr int32_t MaxRegionParts = 122500;

protected:
    void WriteObjectHeader(int32_t NumParts, const std::string& Attrib) override;
    void WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) override;

    int64_t FFH = 0;  // feature of the object being written; 0 = none
    int64_t FMH = 0;  // the open table; 0 = none
    std::vector<double> FX, FY;  // work arrays of the section being written

private:
    void WriteFeature();
};

}  // namespace tarnex
