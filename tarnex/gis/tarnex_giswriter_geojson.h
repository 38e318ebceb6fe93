// GeoJSON writer: one FeatureCollection, to FileName + ".geojson" or, when
// FileName is empty, into memory; the in-memory document is left in the
// public field GeoJSON by Close. One line without blanks; every text is
// ASCII (other characters as \u escapes); UTF-8 without a byte-order mark.
// A coordinate that is not a finite number raises EInvalidParameter ("GeoJSON
// cannot hold the coordinate NAN"): a point is then not written, a line or
// region feature already begun is finished without geometry.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "gis/tarnex_giswriter.h"

namespace tarnex {

class TFlexWriter;

class TGISWriterGeoJSON : public TGISWriter {
public:
    TGISWriterGeoJSON();
    ~TGISWriterGeoJSON() override;

    // A point feature whatever the declared object kind.
    void AddPoint(double X, double Y, const std::string& Attrib) override;
    void Close() override;
    // Discards the output: the collection is not finished, the file is
    // removed and GeoJSON stays empty.
    void Drop() override;
    void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;

protected:
    void WriteObjectHeader(int32_t NumParts, const std::string& Attrib) override;
    void WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) override;

private:
    void FeatureHead(const std::string& Attrib);
    void Append(std::string_view t);

    std::unique_ptr<TFlexWriter> s;
    // Rings of the current region object, gathered until its last part so
    // that the geometry type fits the rings that came.
    std::string FGeometry;
    int32_t FPolygons = 0;
    bool FHasGeometry = false;
};

// A JSON string body: \b \t \n \f \r, \" \/ \\, every other UTF-16 code unit
// below 32 or above 126 as \u with four upper-case hex digits.
std::string GeoJSONEscape(std::string_view s);

// A number value as JSON text: a valid JSON number unchanged; "+", leading
// zeros and bare decimal points mended (+007.50 gives 7.50, .5 gives 0.5,
// 5. gives 5); an empty text, NaN or infinity give null. Anything else raises
// EConvertError naming the field.
std::string GeoJSONNumber(std::string_view value, std::string_view fieldName);

}  // namespace tarnex
