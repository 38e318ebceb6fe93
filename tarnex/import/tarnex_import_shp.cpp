// The shapefile reader: .shx gives each record's offset, .shp its shape,
// .dbf the z-levels and .prj the coordinate unit. Every offset and count is
// checked against the file sizes before it is used.
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "gis/tarnex_dbffiles.h"
#include "gis/tarnex_gisreader.h"
#include "import/tarnex_import.h"
#include "import/tarnex_import_internal.h"

namespace tarnex {

namespace {

// Reads polyline shapefiles record by record and passes each shape to the import frame as one
// link. A first loop counts the index entries of all inputs, then the attribute tables are opened,
// and only then are shapes read. fFiles, counts and tables run in parallel, one entry for each
// input. A record gets its link number and index entry before its shape is examined, and it ends
// as vertices, an import error or an exception. Short tables and indexes are noted for the report,
// while a record that does not fit its file stops the import.
uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
// memcpy allows any alignment. The bytes are taken in the machine's own order, so a little-endian
// host is assumed; LeDouble works the same way.
int32_t Le32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
double LeDouble(const uint8_t* p) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

// Reads Count bytes at Offset; the caller has checked the range.
void ReadAt(TVeskStream& S, int64_t Offset, void* Dest, int32_t Count) {
    S.SetPosition(Offset);
    S.ReadBuffer(Dest, Count);
}

std::unique_ptr<TVeskBufferedStream> OpenInput(const std::string& Name) {
    return std::make_unique<TVeskBufferedStream>(
        std::make_unique<TVeskFileStream>(Name, fmOpenRead | fmShareDenyWrite));
}

}  // namespace

void TImport::ImportSHP() {
    try {
        std::vector<int64_t> counts;
        int64_t total = 0;
        std::vector<std::string> indexDamage;
        for (const std::string& f : fFiles) {
            const std::string shx = SiblingFile(f, ".shx");
            const int64_t size = FileSizeByName(shx);
            if (size < 100) DamagedInput(shx, "the index file is missing or shorter than its header");
            // Whole entries within the length its header gives, as the
            // shapefile reader counts them.
            TVeskFileStream index(shx, fmOpenRead | fmShareDenyWrite);
            std::string damage;
            counts.push_back(ShapefileIndexCount(index, shx, damage));
            if (!damage.empty()) indexDamage.push_back(damage + "; the records it does not hold are not read");
            total += counts.back();
        }
        // The scale is records over all files, matching the fLinkCount passed to ProgressExecute.
        SetProgressMaxValue(static_cast<double>(total));

        // Each input's own table, its records numbered within the file as
        // its shapes are: a table cut short leaves only its own last shapes
        // without values. Its deleted records are the shapes to leave out.
        std::vector<std::unique_ptr<TDbfFile>> ownTables;
        // Borrowed pointers; null means that there is no table to ask. Their owners are dbf or
        // ownTables, which must stay alive until the last record is read.
        std::vector<TDbfFile*> tables;
        std::unique_ptr<TDbfFiles> dbf;
        fZLevels = false;
        if (fZfromField >= 0 && fZtoField >= 0) {
            dbf = std::make_unique<TDbfFiles>(0);
            for (const std::string& f : fFiles) dbf->Add(SiblingFile(f, ".dbf"));
            // Checks both field indexes before any shape is read, so a wrong choice fails early.
            OpenZLevelTable(*dbf, fZfromField, fZtoField);
            for (size_t i = 0; i < fFiles.size(); ++i) tables.push_back(&dbf->File(i));
            fZLevels = true;
        } else {
            for (const std::string& f : fFiles) {
                const std::string name = SiblingFile(f, ".dbf");
                // The entry is added first and filled in later, which keeps tables in step with
                // fFiles even when the loop moves on.
                tables.push_back(nullptr);
                if (name.empty()) continue;
                ownTables.push_back(std::make_unique<TDbfFile>(name, 0));
                ownTables.back()->Open(false, TDbfDamage::ReadWhole);
                tables.back() = ownTables.back().get();
            }
        }
        // With z-levels, a record the table lacks gives level 0. Without them the table serves
        // only to mark deleted shapes, so shapes past its end are simply read.
        const char* const unread = fZLevels ? "; missing records read as 0" : "; the shapes past its records are read";
        for (const TDbfFile* t : tables)
            if (t && !t->Damage().empty()) fInputDamage.push_back(t->Damage() + unread);
        fInputDamage.insert(fInputDamage.end(), indexDamage.begin(), indexDamage.end());

        std::vector<uint8_t> rec;
        for (size_t fi = 0; fi < fFiles.size() && !Cancelled(); ++fi) {
            const int32_t f = static_cast<int32_t>(fi);
            const std::string shpName = fFiles[fi];
            const std::string shxName = SiblingFile(shpName, ".shx");
            auto shx = OpenInput(shxName);
            auto shp = OpenInput(shpName);
            const int64_t shpSize = shp->GetSize();
            if (shpSize < 100) DamagedInput(shpName, "the file is shorter than its header");
            uint8_t header[100];
            ReadAt(*shp, 0, header, 100);
            const int32_t shapeType = Le32(header + 32);
            // These are PolyLine, PolyLineZ and PolyLineM. Their box, counts and x, y pairs sit at
            // the same offsets, so one path reads all three, and measures and heights are ignored.
            if (shapeType != 3 && shapeType != 13 && shapeType != 23)
                throw Exception("Only polyline SHP files are supported in translator");
            // The first file decides the unit for the whole run. The .prj is opened only when no
            // unit was set beforehand.
            if (fi == 0) {
                if (fCoordinateUnit == cuUnknown) {
                    fPrj = ReadFirstLine(SiblingFile(shpName, ".prj"));
                    fCoordinateUnit = PrjUnitToCoordinateUnit(fPrj);
                }
                if (fCoordinateUnit == cuUnknown) throw Exception("No coordinate unit defined / found in PRJ file");
                SettleUnit();
            }
            const int64_t n = counts[fi];
            TDbfFile* table = tables[fi];
            // r starts at 1 because the table calls count records that way; the index offset below
            // subtracts 1 again.
            for (int64_t r = 1; r <= n; ++r) {
                if (fLinkCount == INT32_MAX) throw ETooManyLinks("Too many objects for one network");
                ++fLinkCount;
                fLinkCountFile = static_cast<int32_t>(r);
                // A deleted record keeps its link number, as every rejected
                // one does, so the side tables read from the same records
                // stay in step; its values are not looked at.
                const bool deleted = table && table->IsDeleted(r);
                // Cleared for each record, so a deleted one, or a run without z-levels, does not
                // inherit the previous link's levels.
                fZFrom = fZTo = 0;
                if (fZLevels && !deleted) ReadZLevels(*table, fZfromField, fZtoField, r, fZFrom, fZTo);
                WriteCoord3Index();
                ProgressExecute(fLinkCount);
                if (deleted) {
                    AddImportError(f, fLinkCountFile, fLinkCount, ecDeleted, 0);
                    // The continue would skip the test at the end of the loop, so cancelling is
                    // checked here as well.
                    if (Cancelled()) break;
                    continue;
                }

                uint8_t idx[8];
                // Entries of 8 bytes follow a header of 100: record 3 starts at byte 116.
                ReadAt(*shx, 100 + (r - 1) * 8, idx, 8);
                // The entry gives the record's start in 16-bit words; doubling makes bytes and 8
                // more skip the record header. The smallest possible start, 50 words, gives 108,
                // the lower limit tested next.
                const int64_t content = static_cast<int64_t>(BigEndian32(idx)) * 2 + 8;
                // The record header holds the content length in 16-bit words.
                if (content < 108 || content + 4 > shpSize)
                    DamagedInput(shxName, Format("record %d points outside %s", {static_cast<int64_t>(r), shpName}));
                uint8_t rh[4];
                ReadAt(*shp, content - 4, rh, 4);
                // The stated length is cut to what the file still holds, so the length tests below
                // catch both a short record and a short file.
                const int64_t length = std::min<int64_t>(static_cast<int64_t>(BigEndian32(rh)) * 2, shpSize - content);
                if (length < 4) DamagedInput(shpName, Format("record %d is truncated", {static_cast<int64_t>(r)}));
                int32_t type;
                ReadAt(*shp, content, &type, 4);
                if (type == 0) {
                    AddImportError(f, fLinkCountFile, fLinkCount, ecNotGeoCoded, 0);
                } else if (type == 3 || type == 13 || type == 23) {
                    // Shape type (4 bytes), box (32) and two counts (8) make 44. The counts
                    // therefore start at 36.
                    if (length < 44) DamagedInput(shpName, Format("record %d is truncated", {static_cast<int64_t>(r)}));
                    uint8_t counts2[8];
                    ReadAt(*shp, content + 36, counts2, 8);
                    fNumSections = Le32(counts2);
                    const int32_t np = Le32(counts2 + 4);
                    // Rejections by section or point count come before the size check, so such an
                    // object is listed and the import goes on even if its points are cut off.
                    if (fNumSections >= 2) {
                        AddImportError(f, fLinkCountFile, fLinkCount, ecMultiSection, fNumSections);
                    } else if (np <= 1) {
                        AddImportError(f, fLinkCountFile, fLinkCount, ecZeroOrOneVertices, np);
                    } else if (np > MaxLinkVertices) {
                        AddImportError(f, fLinkCountFile, fLinkCount, ecTooManyVertices, np);
                    } else {
                        // The points follow the 44 bytes and one 4-byte part index: 3 points need
                        // 48 + 48 = 96 bytes. The 64-bit product cannot overflow.
                        const int64_t need = 48 + 16 * static_cast<int64_t>(np);
                        if (fNumSections < 0 || need > length)
                            DamagedInput(shpName, Format("record %d holds fewer points than it counts",
                                                         {static_cast<int64_t>(r)}));
                        rec.resize(static_cast<size_t>(16 * np));
                        ReadAt(*shp, content + 48, rec.data(), 16 * np);
                        if (fVertices.size() < static_cast<size_t>(np)) fVertices.resize(static_cast<size_t>(np));
                        // Point k has x at byte 16k and y at 16k + 8.
                        for (int32_t k = 0; k < np; ++k)
                            fVertices[static_cast<size_t>(k)] = {LeDouble(&rec[16 * static_cast<size_t>(k)]),
                                                                 LeDouble(&rec[16 * static_cast<size_t>(k) + 8])};
                        fNumPoints = np;
                        AddLinkVertices(f);
                    }
                } else {
                    // The shape type goes along as the value, so the report can name it.
                    AddImportError(f, fLinkCountFile, fLinkCount, ecNotPolyLine, type);
                }
                if (Cancelled()) break;
            }
        }
        // The closing entry bounds the last link's shape points and is written after a cancel too.
        WriteCoord3Index();
        CloseRunFiles();
    } catch (...) {
        DropRunFiles();
        throw;
    }
}

}  // namespace tarnex
