// Comma-separated output of the attribute texts: a header line with the
// quoted field names, then each object's attribute text unchanged as one
// line, counted as a record. The geometry is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gis/tarnex_giswriter.h"

namespace tarnex {

class TTextFileWriter;

class TGISWriterCSV : public TGISWriter {
public:
    TGISWriterCSV();
    ~TGISWriterCSV() override;

    // Creates FileName + ".csv" in the writer's code page, no byte-order mark.
    void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;
    // Writes the quoted name; the last field ends the header line.
    void AddField(const std::string& FieldName, TGISField Field, uint8_t Width,
                  uint8_t decimals) override;
    // The attribute line, whatever the object kind.
    void AddLine(double X1, double Y1, double X2, double Y2, const std::string& Attrib) override;
    void AddLine2(const TFloatPoint& P1, const TFloatPoint& P2, const std::string& Attrib) override;
    void AddPoint(double X, double Y, const std::string& Attrib) override;
    void Close() override;
    // Close, then removes the .csv file.
    void Drop() override;

protected:
    void WriteObjectHeader(int32_t NumParts, const std::string& Attrib) override;

private:
    void WriteAttributeLine(const std::string& Attrib);

    std::unique_ptr<TTextFileWriter> FOutCSV;
    bool fFileCreated = false;
};

}  // namespace tarnex
