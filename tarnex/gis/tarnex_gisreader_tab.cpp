// TGISReaderTAB: what the .map header and the .dat table of a TAB table
// tell without reading records.
#include <algorithm>
#include <filesystem>

#include "gis/tarnex_coordsys.h"
#include "gis/tarnex_dbffiles.h"
#include "foundation/tarnex_exceptions.h"
#include "gis/tarnex_gisreader.h"
#include "foundation/tarnex_io.h"

namespace tarnex {

// The inner block closes the .map stream before the .dat table is opened, and the object kind is
// settled from the header counts alone.
TGISReaderTAB::TGISReaderTAB(const std::string& FileName) {
    // An empty result means that no file matched in any letter case; the plain name then goes to
    // the stream, so a missing .map is dealt with there.
    std::string map = GISReaderSibling(FileName, ".map");
    if (map.empty()) map = std::filesystem::path(FileName).replace_extension(".map").string();
    {
        TVeskFileStream s(map, fmOpenRead | fmShareDenyWrite);
        uint8_t header[664] = {};
        s.SetPosition(0);
        s.ReadBuffer(header, MapHeaderSize);
        // Low byte first: the bytes F4 01 give 0x01F4 = 500.
        const auto u16 = [&](size_t p) { return static_cast<uint16_t>(header[p] | (header[p + 1] << 8)); };
        const uint16_t version = u16(260);
        if (version != 500 || u16(262) != 512) fCompatibleWithMITAB = false;

        double xs = 0, ys = 0, xd = 0, yd = 0;
        TCoordinateUnit unit = cuUnknown;
        MapHeaderCoordSys(s, xs, ys, xd, yd, unit, fCoordSys);

        int64_t points = 0, lines = 0, regions = 0, texts = 0;
        // Version 500 holds four 32-bit counts from offset 316; any other version is read as
        // having four 64-bit counts from 632.
        if (version == 500) {
            int32_t c[4];
            s.SetPosition(316);
            s.ReadBuffer(c, sizeof c);
            points = c[0], lines = c[1], regions = c[2], texts = c[3];
        } else {
            int64_t c[4];
            s.SetPosition(632);
            s.ReadBuffer(c, sizeof c);
            points = c[0], lines = c[1], regions = c[2], texts = c[3];
        }
        // Each test looks at the other three kinds, so a table without objects comes out as
        // toPoints, and 5 points with 2 lines as toMixedTypes.
        if (lines + regions + texts == 0) fTABObjectType = toPoints;
        else if (points + regions + texts == 0) fTABObjectType = toLines;
        else if (points + lines + texts == 0) fTABObjectType = toRegions;
        else fTABObjectType = toMixedTypes;
    }

    std::string dat = GISReaderSibling(FileName, ".dat");
    if (dat.empty()) dat = std::filesystem::path(FileName).replace_extension(".dat").string();
    TDbfFile d(dat, 0);
    d.Open(false);
    // Capped first, as the cast to 32 bits would wrap a larger count.
    FCount = static_cast<int32_t>(std::min<int64_t>(d.RecordCount(), INT32_MAX));
    for (int32_t k = 0; k < d.FieldCount(); ++k) {
        Tdbffield f;
        d.FieldInfo(k, f);
        // Fields are numbered from 0 here, whereas TGISWriter keeps its own from index 1.
        FFieldInfo.push_back(TFieldInfo{f.FieldType, static_cast<uint8_t>(f.Width), static_cast<uint8_t>(f.decimals), f.Name});
    }
    FFieldValues.resize(FFieldInfo.size());
    d.Close();
}

TObjectTypes TGISReaderTAB::ReadNext() { throw Exception("Abstract Error"); }

}  // namespace tarnex
