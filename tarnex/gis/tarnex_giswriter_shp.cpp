/*
 * Writes the geometry and index files of a shapefile next to the attribute table kept by the base
 * class. StartHeader writes placeholder file headers, WriteObjectHeader and WriteSection gather
 * one object in memory, and FinishRecord puts it out once its announced parts are there. Close
 * then goes back and fills in the real lengths and bounding box. FSHPOffset, the byte position of
 * the next record, links these steps: it feeds the size checks, the index entries and the final
 * header.
 */
#include "gis/tarnex_giswriter_shp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"

namespace tarnex {

namespace {

static_assert(sizeof(TFloatPoint) == 16, "points are copied to the file as x, y doubles");

// Shape codes of the format, stored in both file headers and at the start of each record.
constexpr int32_t stNull = 0, stPoint = 1, stPolyLine = 3, stPolygon = 5;

// The format mixes byte orders: file code, lengths, offsets and record numbers are big-endian, the
// rest little-endian. 9994 is stored as 00 00 27 0A.
void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Copies the value as it lies in memory, which is little-endian on a little-endian machine, and
// returns the position after it so that calls can be chained.
template <typename T>
uint8_t* PutLE(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof(T));
    return p + sizeof(T);
}

// The 100-byte main header of .shp and .shx.
void MakeMainHeader(uint8_t* h, int32_t ShapeType, uint32_t LengthWords, const double Box[4]) {
    // Clearing first leaves the unused fields and the Z and M ranges at zero. The calls below fill
    // the file code, the length in 16-bit words, the version, the shape type and the box in the
    // order xmin, ymin, xmax, ymax.
    std::memset(h, 0, 100);
    PutBE32(h, 9994);
    PutBE32(h + 24, LengthWords);
    PutLE<int32_t>(h + 28, 1000);
    PutLE<int32_t>(h + 32, ShapeType);
    for (int i = 0; i < 4; ++i) PutLE<double>(h + 36 + 8 * i, Box[i]);
}

int32_t ShapeTypeOf(TObjectTypes Kind) {
    switch (Kind) {
        case otPline: return stPolyLine;
        case otRegion: return stPolygon;
        case otPoint: return stPoint;
        default: return stNull;
    }
}

}  // namespace

TGISWriterSHP::TGISWriterSHP() = default;
TGISWriterSHP::~TGISWriterSHP() = default;

void TGISWriterSHP::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
    TGISWriterDBF::StartHeader(NumFields, ObjectTypes);
    FPending = false;
    // The first record follows the 100-byte header.
    FSHPOffset = 100;
    if (ObjectTypes != otNone) {
        // The .cpg comes with the table. A .prj of an earlier shapefile of
        // this name would describe the new one wrongly; it goes when this
        // one has none of its own.
        const std::string prj = FileName + ".prj";
        if (!PRJ.empty())
            WriteSideFile(prj, StringToCodePage(PRJ, 1252));
        else
            std::remove(prj.c_str());

        FOutSHP = CreateOutput(FileName + ".shp", true);
        FOutSHX = CreateOutput(FileName + ".shx", true);
        uint8_t head[100];
        const double zero[4] = {0, 0, 0, 0};
        // Length and box are not known yet; Close overwrites this header in both files.
        MakeMainHeader(head, ShapeTypeOf(ObjectTypes), 0, zero);
        FOutSHP->WriteBuffer(head, 100);
        FOutSHX->WriteBuffer(head, 100);
    }
    // Set for a writer without geometry too; Close then finds no streams and stops.
    FSHPopen = true;
}

// This flag tells the caller to stop in time. The hard limit of the format is enforced separately
// in FinishRecord.
void TGISWriterSHP::UpdateFileIsFull() {
    fFileIsFull = DBFPosition() > FSizeLimit || static_cast<int64_t>(FSHPOffset) > FSizeLimit;
}

void TGISWriterSHP::WriteObjectHeader(int32_t NumParts, const std::string& Attrib) {
    TGISWriter::WriteObjectHeader(NumParts, Attrib);
    FPending = false;
    // The attributes are prepared before any geometry is accepted, but they reach the table in
    // CommitRecord.
    PrepareRecord(Attrib);
    if (FObjectTypes == otNone) {
        CommitRecord();
        UpdateFileIsFull();
        return;
    }
    // An object without parts becomes a null shape, which still takes a record in each file so
    // that geometry and attributes keep the same numbering.
    FShapeType = NumParts == 0 ? stNull : ShapeTypeOf(FObjectTypes);
    FParts.clear();
    FPoints.clear();
    FNumPoints = 0;
    // The box starts inverted, so the first point replaces all four limits.
    FXMinO = FYMinO = GISBoundsInit;
    FXMaxO = FYMaxO = -GISBoundsInit;
    FPending = true;
    if (NumParts == 0) FinishRecord();
}

// Adds one part to the pending record; sections that arrive with no record pending are ignored.
void TGISWriterSHP::WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) {
    TGISWriter::WriteSection(Index, SegList);
    if (!FPending) return;
    const auto* first = SegList.Pnt.data();
    const auto* last = first + SegList.Count;
    for (const auto* p = first; p != last; ++p) {
        FXMinO = std::min(FXMinO, p->x);
        FYMinO = std::min(FYMinO, p->y);
        FXMaxO = std::max(FXMaxO, p->x);
        FYMaxO = std::max(FYMaxO, p->y);
    }
    if (FShapeType == stPoint) {
        // A point record holds one point: the last one given.
        FPoints.assign(1, last[-1]);
    } else {
        // Each part is stored as the index of its first point: parts of 5 and 4 points give 0 and
        // 5.
        FParts.push_back(static_cast<int32_t>(FNumPoints));
        FPoints.insert(FPoints.end(), first, last);
        FNumPoints += static_cast<uint32_t>(SegList.Count);
    }
    if (FWrittenParts >= FNumParts) FinishRecord();
}

// Sizes, checks and writes the pending record. The size is computed in 64 bits so that it cannot
// wrap before the check. The 44 fixed bytes are type (4), box (32) and the two counts (8): one
// ring of 5 points takes 44 + 4 + 80 = 128 bytes.
void TGISWriterSHP::FinishRecord() {
    FPending = false;
    uint64_t content = 4;
    if (FShapeType == stPoint)
        content = 20;
    else if (FShapeType != stNull)
        content = 44 + 4 * static_cast<uint64_t>(FParts.size()) + 16 * static_cast<uint64_t>(FPoints.size());
    // Checked before CommitRecord, so a refused object reaches none of the files. It also keeps
    // FSHPOffset within 32 bits.
    if (FSHPOffset + 8 + content > MaxShapeFileSize)
        throw Exception("The shape file " + FileName + ".shp would grow beyond the 4 GB its format allows");
    FContentLength = static_cast<uint32_t>(content);

    CommitRecord();  // the .dbf record; FNumRec is now this record's number

    FRecBuf.resize(8 + content);
    uint8_t* p = FRecBuf.data();
    PutBE32(p, FNumRec);
    // The length is in 16-bit words and leaves out the 8-byte record header: 128 bytes are stored
    // as 64.
    PutBE32(p + 4, FContentLength / 2);
    p = PutLE<int32_t>(p + 8, FShapeType);
    if (FShapeType == stPoint) {
        p = PutLE<double>(p, FPoints[0].x);
        PutLE<double>(p, FPoints[0].y);
    } else if (FShapeType != stNull) {
        p = PutLE<double>(p, FXMinO);
        p = PutLE<double>(p, FYMinO);
        p = PutLE<double>(p, FXMaxO);
        p = PutLE<double>(p, FYMaxO);
        p = PutLE<int32_t>(p, static_cast<int32_t>(FParts.size()));
        p = PutLE<int32_t>(p, static_cast<int32_t>(FPoints.size()));
        std::memcpy(p, FParts.data(), 4 * FParts.size());
        p += 4 * FParts.size();
        std::memcpy(p, FPoints.data(), 16 * FPoints.size());
    }
    FOutSHP->WriteBuffer(FRecBuf.data(), static_cast<int32_t>(FRecBuf.size()));
    uint8_t entry[8];
    // Offsets are in words too. A first record with 128 bytes of content gets the entry 50, 64;
    // the next one starts at byte 236 and gets offset 118.
    PutBE32(entry, FSHPOffset / 2);
    PutBE32(entry + 4, FContentLength / 2);
    FOutSHX->WriteBuffer(entry, 8);

    // A null shape still has the inverted start box, which would spoil the bounds of the whole
    // file.
    if (FShapeType != stNull) {
        ExtendBounds(FXMinO, FYMinO);
        ExtendBounds(FXMaxO, FYMaxO);
    }
    FSHPOffset += FContentLength + 8;
    UpdateFileIsFull();
}

// The one-part header leaves a record pending, and the single section completes it. FPoint is kept
// as a member so its storage is reused.
void TGISWriterSHP::AddPoint(double X, double Y, const std::string& Attrib) {
    if (FObjectTypes != otPoint) return;
    WriteObjectHeader(1, Attrib);
    FPoint.Pnt.resize(1);
    FPoint.Pnt[0] = {X, Y};
    FPoint.Count = 1;
    AddSection(0, FPoint);
}

void TGISWriterSHP::Close() {
    TGISWriterDBF::Close();
    // An object whose sections never all arrived is dropped here.
    FPending = false;
    if (!FSHPopen) return;
    FSHPopen = false;
    // Moved into locals so that both streams are released on leaving, even if a header write
    // raises.
    std::unique_ptr<TVeskStream> shp = std::move(FOutSHP), shx = std::move(FOutSHX);
    if (!shp || !shx) return;
    // A file without any shape gets the box 0, 0, 0, 0, as other writers
    // do, instead of the inverted start values.
    double box[4] = {0, 0, 0, 0};
    if (FXMinG <= FXMaxG) box[0] = FXMinG, box[1] = FYMinG, box[2] = FXMaxG, box[3] = FYMaxG;
    const uint32_t records = FNumRec;
    uint8_t head[100];
    MakeMainHeader(head, ShapeTypeOf(FObjectTypes), FSHPOffset / 2, box);
    shp->SetPosition(0);
    shp->WriteBuffer(head, 100);
    // The index length follows from the record count, 8 bytes per entry: 3 records give (24 + 100)
    // / 2 = 62 words. FNumRec must therefore still hold its value after the base class has closed.
    MakeMainHeader(head, ShapeTypeOf(FObjectTypes), (records * 8 + 100) / 2, box);
    shx->SetPosition(0);
    shx->WriteBuffer(head, 100);
    for (TVeskStream* s : {shp.get(), shx.get()})
        if (auto* buffered = dynamic_cast<TVeskBufferedStream*>(s)) buffered->Flush();
}

}  // namespace tarnex
