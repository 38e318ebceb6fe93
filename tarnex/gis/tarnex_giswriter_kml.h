// KML 2.2 writer: one Document with a shared style for the declared object
// kind and one Placemark per object. Attribute values go into the placemark
// description as an HTML list ("NAME: value<br>..."); geometry is written as
// Point, LineString or Polygon (multi-part objects inside a MultiGeometry).
// Coordinates are written as given: callers pass longitude and latitude.
// The file is FileName + ".kml", UTF-8 with a byte-order mark.
#pragma once

#include <memory>
#include <string>

#include "gis/tarnex_giswriter.h"

namespace tarnex {

class TTextFileWriter;

// The icon of the shared point style.
inline constexpr std::string_view KMLPointIconHref =
    "http://maps.google.com/mapfiles/kml/shapes/placemark_circle.png";

class TGISWriterKML2 : public TGISWriter {
public:
    TGISWriterKML2();
    ~TGISWriterKML2() override;

    void AddPoint(double X, double Y, const std::string& Attrib) override;
    void Close() override;
    // Removes the .kml; the document is not finished first, so a file that
    // cannot be removed is never mistaken for a complete one.
    void Drop() override;
    void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;

protected:
    void WriteObjectHeader(int32_t NumParts, const std::string& Attrib) override;
    void WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) override;

private:
    void WriteName();
    void WriteDescription();
    void Line(std::string_view s);

    std::unique_ptr<TTextFileWriter> FOutKML;
    bool Fprevious = false;   // a Polygon of the current object is open
    bool FGeometry = false;   // the current object's parts are written
    bool FCreated = false;    // StartHeader created the output files
};

}  // namespace tarnex
