/*
 * Writes a text table in which the header line grows name by name and each object then adds one
 * line. The methods that take objects lead to WriteAttributeLine, which refuses a line until the
 * declared number of fields has been added. Close gives up the output file, and Drop closes and
 * deletes it.
 */
#include "gis/tarnex_giswriter_csv.h"

#include <cstdio>

#include "gis/tarnex_textfilewriter.h"

namespace tarnex {

TGISWriterCSV::TGISWriterCSV() = default;

TGISWriterCSV::~TGISWriterCSV() = default;

void TGISWriterCSV::StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) {
    TGISWriter::StartHeader(NumFields, ObjectTypes);
    FOutCSV = std::make_unique<TTextFileWriter>(FileName + ".csv", FCodepage, false);
    // Set only once the file has been opened, so Drop does not delete a file that this writer
    // failed to create.
    fFileCreated = true;
}

void TGISWriterCSV::AddField(const std::string& FieldName, TGISField Field, uint8_t Width,
                             uint8_t decimals) {
    TGISWriter::AddField(FieldName, Field, Width, decimals);
    if (!FOutCSV) throw Exception("The CSV writer is not open");
    // A double quote inside a name is doubled, as CSV readers expect.
    std::string quoted = "\"";
    // The name A"B comes out as "A""B".
    for (char c : FieldName) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    // With three fields the first two end in a comma and the third ends the line.
    if (FWrittenFields < FNumFields) {
        quoted += ',';
        FOutCSV->write(quoted);
    } else {
        FOutCSV->writeln(quoted);
    }
}

void TGISWriterCSV::WriteAttributeLine(const std::string& Attrib) {
    if (!FOutCSV) throw Exception("The CSV writer is not open");
    // A line before the header is complete would land inside it.
    if (FWrittenFields < FNumFields)
        throw Exception("You are trying to add objects before all fields has been added");
    // Checked before writing, so a text that is refused leaves no partial line.
    CheckTextFits(Attrib, FCodepage);
    FOutCSV->writeln(Attrib);
    RecordWritten();
}

void TGISWriterCSV::AddPoint(double, double, const std::string& Attrib) {
    WriteAttributeLine(Attrib);
}

void TGISWriterCSV::AddLine(double, double, double, double, const std::string& Attrib) {
    WriteAttributeLine(Attrib);
}

void TGISWriterCSV::AddLine2(const TFloatPoint&, const TFloatPoint&, const std::string& Attrib) {
    WriteAttributeLine(Attrib);
}

void TGISWriterCSV::WriteObjectHeader(int32_t NumParts, const std::string& Attrib) {
    TGISWriter::WriteObjectHeader(NumParts, Attrib);
    WriteAttributeLine(Attrib);
}

void TGISWriterCSV::Close() {
    TGISWriter::Close();
    if (!Fopen) return;
    Fopen = false;
    if (FOutCSV) {
        // Moved out first, so FOutCSV is empty even if closing raises, and later writes are
        // refused.
        auto out = std::move(FOutCSV);
        out->Close();
    }
}

void TGISWriterCSV::Drop() {
    // The file is discarded, so a failure to flush it does not matter.
    try {
        Close();
    } catch (const std::exception&) {
    }
    if (fFileCreated) std::remove((FileName + ".csv").c_str());
}

}  // namespace tarnex
