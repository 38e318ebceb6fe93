// GPX 1.1 writer: points become waypoints, polylines routes; the attribute
// values travel in the extensions element of each waypoint or route, one
// element per field in the library's namespace (prefix tarnex4). Regions
// cannot be written. The file is FileName + ".gpx", UTF-8 with a byte-order
// mark, one element per line.
//
// A route is a single point sequence, so a polyline object of several parts
// is written as one route per part, each with the object's values; an object
// without parts is a route without points. Every object counts once in
// WrittenRecords.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gis/tarnex_giswriter.h"

namespace tarnex {

class TTextFileWriter;

// URI of the extension namespace (prefix tarnex4).
inline constexpr std::string_view GPXExtensionNamespace = "http://www.kelvane.net/xmlschemas/tarnex4";

class TGISWriterGPX : public TGISWriter {
public:
    TGISWriterGPX();
    ~TGISWriterGPX() override;

    void AddPoint(double X, double Y, const std::string& Attrib) override;
    void Close() override;
    // Removes the .gpx without finishing it.
    void Drop() override;
    // Raises "GPX format do not support polygon output" for otRegion before
    // any file is created.
    void StartHeader(int32_t NumFields, TObjectTypes ObjectTypes) override;

protected:
    void WriteObjectHeader(int32_t NumParts, const std::string& Attrib) override;
    void WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) override;

private:
    void Line(std::string_view s);
    void MakeExtensions();
    void WriteExtensions();

    std::unique_ptr<TTextFileWriter> FOutGPX;
    bool FCreated = false;    // StartHeader created the output files
    std::vector<std::string> FFieldNames;  // extension element names, by field (0-based)
    std::vector<std::string> FExtensions;  // the current object's extension lines
};

}  // namespace tarnex
