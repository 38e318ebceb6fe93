// GML 2.1.2 writer: FileName + ".xml" holds a feature collection and
// FileName + ".xsd" the application schema made from the declared fields and
// object kind. The layer name (the file name without folders) names the
// feature element, the schema type and the namespace. Both files are UTF-8
// with a byte-order mark, one line each.
//
// Element names must be XML names: a layer or field name that is not one is
// made one by XMLName (tarnex_giswriter_xml.h), the same way in the schema
// and in the features; valid names are kept as they are.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gis/tarnex_giswriter.h"

namespace tarnex {

class TTextFileWriter;

// The application namespace is this prefix followed by the layer name.
inline constexpr std::string_view GMLNamespacePrefix = "http://www.kelvane.net/tarnex/";

class TGISWriterGML2 : public TGISWriter {
public:
    TGISWriterGML2();
    ~TGISWriterGML2() override;

    void AddField(const std::string& FieldName, TGISField Field, uint8_t Width, uint8_t decimals) override;
    void AddPoint(double X, double Y, const std::string& Attrib) override;
    void Close() override;
    // Removes the .xml and the .xsd without finishing them.
    void Drop() override;
    void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;

    // The element names used for the layer and the fields (after StartHeader
    // and the last AddField respectively).
    const std::string& LayerElement() const { return FFileName2; }
    const std::vector<std::string>& FieldElements() const { return FFieldNames; }

protected:
    void WriteObjectHeader(int32_t NumParts, const std::string& Attrib) override;
    void WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) override;

private:
    void FinishSchema();
    void WriteValues();
    void Out(std::string_view s);
    void WriteCoordinates(const TFloatPointArrayEx& SegList);

    std::unique_ptr<TTextFileWriter> FOutGML;
    std::unique_ptr<TTextFileWriter> FOutXSD;
    bool Fprevious = false;   // a polygon member of the current object is open
    bool FGeometry = false;   // the current object's parts are written
    bool FCreated = false;    // StartHeader created the output files
    std::string FFileName2;   // layer element name
    std::vector<std::string> FFieldNames;  // field element names, by field (0-based)
};

}  // namespace tarnex
