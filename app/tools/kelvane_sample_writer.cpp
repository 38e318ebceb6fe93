// kelvane_sample_writer <sample folder>: turns the shipped sample tables
// roads.mif and points.mif of that folder into shapefiles (shp/, with .prj
// and .cpg) and TAB tables (tab/), written by the library's own GIS writers,
// so the sample data the program ships comes from the project itself.
// Run by scripts/generate-sample-network.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <variant>

#include "foundation/tarnex_format.h"
#include "gis/tarnex_gisreader.h"
#include "gis/tarnex_giswriter.h"
#include "gis/tarnex_init.h"

namespace {

using namespace tarnex;

// One record's values as the writers take them: quoted texts, invariant numbers.
std::string Attributes(const TFieldValues& Values) {
    std::string a;
    for (const TFieldValue& v : Values) {
        if (!a.empty()) a += ",";
        if (const auto* s = std::get_if<std::string>(&v)) {
            a += '"';
            for (char c : *s) a += c == '"' ? std::string("\"\"") : std::string(1, c);
            a += '"';
        } else if (const auto* i = std::get_if<int64_t>(&v)) {
            a += std::to_string(*i);
        } else if (const auto* d = std::get_if<double>(&v)) {
            a += FloatToStrInvariant(*d);  // the MIF reader gives every number as a double
        } else if (!std::holds_alternative<std::monostate>(v)) {
            throw std::runtime_error("the sample tables hold only texts and numbers");
        }
    }
    return a;
}

void Convert(const std::string& Mif, TGISFormat Format, const std::string& OutBase) {
    TGISReaderMIF reader(Mif);
    auto writer = TGISWriter::GetGISObject(Format);
    writer->FileName = OutBase;
    writer->SetCodepage(1252);
    TObjectTypes kind = reader.first();
    writer->StartHeader(reader.FieldCount(), kind);
    for (const TFieldInfo& f : reader.FieldInfo()) writer->AddField(f.Name, f.FieldType, f.Width, f.decimals);
    for (; !reader.Eof(); kind = reader.ReadNext()) {
        const std::string attrib = Attributes(reader.FieldValues());
        if (kind == otPoint) {
            writer->AddPoint(reader.P.x, reader.P.y, attrib);
        } else if (kind == otPline) {
            writer->AddObject(1, false, attrib);
            writer->AddSection(0, TFloatPointArrayEx{reader.L, static_cast<int32_t>(reader.L.size())});
        } else {
            throw std::runtime_error(Mif + ": a record that is neither a point nor a line");
        }
    }
    writer->Close();
    std::printf("%s: %d records\n", (OutBase + (Format == gfSHP ? ".shp" : ".tab")).c_str(),
                writer->WrittenRecords());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <sample folder holding roads.mif and points.mif>\n", argv[0]);
        return 2;
    }
    try {
        tarnex::Initialize();
        if (!TGISWriter::MITAB_supported()) throw std::runtime_error("GDAL's \"MapInfo File\" driver is missing");
        const std::filesystem::path folder = argv[1];
        for (const char* sub : {"shp", "tab"}) std::filesystem::create_directories(folder / sub);
        for (const char* table : {"roads", "points"}) {
            const std::string mif = (folder / (std::string(table) + ".mif")).string();
            Convert(mif, gfSHP, (folder / "shp" / table).string());
            Convert(mif, gfMITAB, (folder / "tab" / table).string());
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvane_sample_writer: %s\n", e.what());
        return 1;
    }
}
