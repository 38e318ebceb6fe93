// The ESRI shapefile writer: the attribute table of TGISWriterDBF (with its
// .cpg) plus the geometry (.shp with its index .shx) and the .prj with the
// coordinate system text.
//
// An object's record is assembled in memory and reaches the three files
// together when its last section has arrived: an object abandoned by an
// exception (a ring that is not closed, a wrong value count) leaves the
// files consistent with the objects written before it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gis/tarnex_giswriter_dbf.h"

namespace tarnex {

class TGISWriterSHP : public TGISWriterDBF {
public:
    TGISWriterSHP();
    ~TGISWriterSHP() override;

    // Only for point writers: one point object; otherwise nothing.
    void AddPoint(double X, double Y, const std::string& Attrib) override;
    void Close() override;
    void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;

    // The largest .shp the format can describe: its length is a signed
    // 32-bit count of 16-bit words.
    static constexpr uint64_t MaxShapeFileSize = 0xFFFFFFFEull;

protected:
    void WriteObjectHeader(int32_t NumParts, const std::string& Attrib) override;
    void WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) override;

    uint32_t FContentLength = 0;
    uint32_t FNumPoints = 0;
    std::unique_ptr<TVeskStream> FOutSHP;
    std::unique_ptr<TVeskStream> FOutSHX;
    uint32_t FSHPOffset = 100;
    bool FSHPopen = false;
    double FXMinO = GISBoundsInit, FYMinO = GISBoundsInit;
    double FXMaxO = -GISBoundsInit, FYMaxO = -GISBoundsInit;

private:
    // Writes the pending record to .dbf, .shp and .shx.
    void FinishRecord();
    void UpdateFileIsFull();

    int32_t FShapeType = 0;  // of the pending record
    bool FPending = false;   // a record awaits its sections
    std::vector<int32_t> FParts;
    std::vector<TFloatPoint> FPoints;
    std::vector<uint8_t> FRecBuf;
};

}  // namespace tarnex
