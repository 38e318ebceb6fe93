// The reader base and the Shapefile reader. Shapefile records are found
// through the .shx and checked against the record's own length and the
// .shp's size before a point is read, so a damaged file gives a clear error.
#include "gis/tarnex_gisreader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

#include "gis/tarnex_dbffiles.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_io.h"

namespace tarnex {

namespace {

// Shapefile offsets and lengths are big-endian.
int32_t ReadBigEndianInt32(TVeskStream& s, int64_t pos) {
    uint8_t b[4];
    s.SetPosition(pos);
    s.ReadBuffer(b, 4);
    return static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]);
}

template <typename T>
T ReadAt(TVeskStream& s, int64_t pos) {
    T v{};
    s.SetPosition(pos);
    s.ReadBuffer(&v, sizeof v);
    return v;
}

std::unique_ptr<TVeskStream> OpenRead(const std::string& FileName) {
    return std::make_unique<TVeskBufferedStream>(
        std::make_unique<TVeskFileStream>(FileName, fmOpenRead | fmShareDenyWrite));
}

int32_t Number(const std::string& text, size_t pos, size_t len) {
    const std::string part = pos - 1 < text.size() ? text.substr(pos - 1, len) : std::string();
    int32_t v = 0;
    const auto r = std::from_chars(part.data(), part.data() + part.size(), v);
    if (part.empty() || r.ec != std::errc() || r.ptr != part.data() + part.size())
        throw EConvertError(Format("'%s' is not a valid integer value", {part}));
    return v;
}

}  // namespace

// The file beside Path with extension Ext, in any letter case; "" if none.
// ---- TGISReader ---------------------------------------------------------------

EFieldValueError::EFieldValueError(const std::string& AReason, int32_t ARecord, const std::string& AField)
    : EConvertError(Format("Record %d, field %s: %s", {ARecord, AField, AReason})),
      FReason(AReason),
      FRecord(ARecord),
      FField(AField) {}

void TGISReader::ReadValuesOf(const std::vector<int32_t>& AFields) {
    FValueWanted.assign(FFieldInfo.size(), false);
    for (const int32_t k : AFields)
        if (k >= 0 && static_cast<size_t>(k) < FValueWanted.size()) FValueWanted[static_cast<size_t>(k)] = true;
}

EFieldValueError TGISReader::ValueError(const EConvertError& E, int32_t ARecord, int32_t k) const {
    return EFieldValueError(E.what(), ARecord, FFieldInfo[static_cast<size_t>(k)].Name);
}

bool TGISReader::IsDeleted(int32_t /*index*/) { return false; }

TObjectTypes TGISReader::first() {
    Feof = false;
    FIndex = FirstIndex();
    return ReadNext();
}

void TGISReader::RangeCheck(int32_t index) {
    if (index <= 0 || index > FCount) throw EOutOfRange("Range check error");
    FErrorCode = greOK;
}

TFieldValue TGISReader::CompactValue(TGISField Type, const std::string& Text) {
    if (Text.find_first_not_of(' ') == std::string::npos) return std::monostate{};
    switch (Type) {
        case gfDate: return TGISDate{Number(Text, 1, 4), Number(Text, 5, 2), Number(Text, 7, 2)};
        case gfTime: return TGISTime{Number(Text, 1, 2), Number(Text, 3, 2), Number(Text, 5, 2), Number(Text, 7, 3)};
        case gfDateTime:
            return TGISDateTime{{Number(Text, 1, 4), Number(Text, 5, 2), Number(Text, 7, 2)},
                                {Number(Text, 9, 2), Number(Text, 11, 2), Number(Text, 13, 2), Number(Text, 15, 3)}};
        default: return Text;
    }
}

// ---- TGISReaderSHP ------------------------------------------------------------

namespace {

EReadError NotAShapefile(const std::string& FileName, const std::string& Why) {
    return EReadError(Format("\"%s\" is not a shapefile: %s", {FileName, Why}));
}

// A whole header with the file code of a .shp or .shx.
void CheckShapefileCode(TVeskStream& File, const std::string& FileName) {
    const int64_t size = File.GetSize();
    if (size < 100) throw NotAShapefile(FileName, "the header is incomplete");
    const int32_t code = ReadBigEndianInt32(File, 0);
    if (code != 9994) throw NotAShapefile(FileName, Format("its file code is %d, not 9994", {code}));
}

}  // namespace

// Only what the file cannot be read without: the version and the .shp's
// length field are left alone, as GDAL leaves them (other writers put 0 or
// the length in bytes there, and the records are checked against the real
// size anyway).
int32_t CheckShapefileHeader(TVeskStream& File, const std::string& FileName) {
    CheckShapefileCode(File, FileName);
    const int32_t type = ReadAt<int32_t>(File, 32);
    switch (type) {
        case 0: case 1: case 3: case 5: case 8: case 11: case 13: case 15: case 18: case 21: case 23: case 25: case 28:
        case 31: return type;
        default: throw NotAShapefile(FileName, Format("its shape type %d is unknown", {type}));
    }
}

// The index's shape type is not looked at: the layer's is the .shp's.
int32_t ShapefileIndexCount(TVeskStream& Shx, const std::string& FileName, std::string& Damage) {
    Damage.clear();
    CheckShapefileCode(Shx, FileName);
    const int64_t size = Shx.GetSize();
    const int64_t field = static_cast<uint32_t>(ReadBigEndianInt32(Shx, 24));
    const int64_t length = 2 * field;
    int64_t records = (length - 100) / 8;
    // GDAL trusts the file's own size once the header promises 2^20 records
    // or more (up to the 256,000,000 it finds reasonable); a smaller index
    // must hold what its header promises.
    constexpr int64_t TrustSizeFrom = int64_t{1} << 20, MostRecords = 256000000;
    if (length >= 100 && 100 + 8 * records > size && records >= TrustSizeFrom && records <= MostRecords) {
        // Some writers put the length in bytes, doubling the count; any
        // other length the file does not hold is an index cut short.
        if (field != size)
            Damage = Format("Index file %s is damaged: its header promises %d records, the file holds %d",
                            {FileName, records, (size - 100) / 8});
        records = (size - 100) / 8;
    }
    if (length < 100 || 100 + 8 * records > size)
        throw NotAShapefile(FileName,
                            Format("its header gives a length of %d bytes, the file holds %d", {length, size}));
    return static_cast<int32_t>(std::min<int64_t>(records, INT32_MAX));
}

TGISReaderSHP::TGISReaderSHP(const std::string& FileName) {
    FStreamSHP = OpenRead(FileName);
    FSizeSHP = FStreamSHP->GetSize();
    const int32_t shapeType = CheckShapefileHeader(*FStreamSHP, FileName);

    // The code page is known from a .cpg or the .dbf's language driver byte.
    // The byte is read first: it is one read, while a missing .cpg can only
    // be told by listing the folder.
    const std::string dbf = GISReaderSibling(FileName, ".dbf");
    if (!dbf.empty()) {
        TVeskFileStream d(dbf, fmOpenRead | fmShareDenyWrite);
        FknownCodePage = d.GetSize() > 29 && ReadAt<uint8_t>(d, 29) != 0;
    }
    if (!FknownCodePage) FknownCodePage = !GISReaderSibling(FileName, ".cpg").empty();

    fSHPObjectType = static_cast<uint8_t>(shapeType);
    switch (fSHPObjectType) {
        case 1: case 11: case 21: FObjectType = otPoint; break;
        case 3: case 13: case 23: FObjectType = otPline; break;
        case 5: case 15: case 25: FObjectType = otRegion; break;
        default: FObjectType = otNone; break;
    }

    std::string shx = GISReaderSibling(FileName, ".shx");
    if (shx.empty()) shx = std::filesystem::path(FileName).replace_extension(".shx").string();
    FStreamSHX = OpenRead(shx);
    FCount = ShapefileIndexCount(*FStreamSHX, shx, FIndexDamage);

    if (!dbf.empty()) {
        FDBF = std::make_unique<TDbfFile>(dbf, 0);
        FDBF->Open(false, TDbfDamage::ReadWhole);
        for (int32_t k = 0; k < FDBF->FieldCount(); ++k) {
            Tdbffield f;
            FDBF->FieldInfo(k, f);
            FFieldInfo.push_back(TFieldInfo{f.FieldType, static_cast<uint8_t>(f.Width),
                                            static_cast<uint8_t>(f.decimals), f.Name});
        }
        FFieldValues.resize(FFieldInfo.size());
        // The shapes past the table's last record read empty, as past a
        // table cut short: said the same way.
        if (FDBF->RecordCount() < FCount)
            FDBF->AddDamage(Format("it has %s for the %s of %s",
                                   {CountText(FDBF->RecordCount(), "record", "records"),
                                    CountText(FCount, "shape", "shapes"),
                                    std::filesystem::path(FileName).filename().string()}));
    }
}

TGISReaderSHP::~TGISReaderSHP() = default;

std::string TGISReaderSHP::TableDamage() const { return FDBF ? FDBF->Damage() : std::string(); }

int64_t TGISReaderSHP::RecordOffset(int32_t index, int64_t& ContentBytes) {
    const int64_t words = ReadBigEndianInt32(*FStreamSHX, 100 + 8 * static_cast<int64_t>(index - 1));
    const int64_t B = 2 * words;
    const auto damaged = [&](const char* why) {
        return EReadError(Format("Shapefile record %d is damaged: %s", {index, why}));
    };
    if (B < 100 || B + 12 > FSizeSHP) throw damaged("its offset lies outside the .shp");
    ContentBytes = 2 * static_cast<int64_t>(ReadBigEndianInt32(*FStreamSHP, B + 4));
    if (ContentBytes < 4 || B + 8 + ContentBytes > FSizeSHP) throw damaged("its length runs past the end of the .shp");
    return B;
}

void TGISReaderSHP::ReadValues(int32_t index) {
    // A shape past the table's last (whole) record reads as empty: the table
    // gives "" and 0 there.
    if (!FDBF) return;
    ConvertValues(index, [&](int32_t k, TGISField t, TFieldValue& v) {
        switch (t) {
            case gfInteger:
            case gfSmallInt: v = FDBF->ReadInteger(k, index); break;
            case gfDecimal:
            case gfFloat: v = FDBF->ReadFloat(k, index); break;
            case gfChar: v = FDBF->ReadString(k, index); break;
            case gfLogical: v = IsTrueText(FDBF->ReadString(k, index)); break;
            case gfDate:
            case gfTime:
            case gfDateTime: v = CompactValue(t, FDBF->ReadString(k, index)); break;
            case gfInt64: break;
        }
    });
}

bool TGISReaderSHP::IsDeleted(int32_t index) { return FDBF && FDBF->IsDeleted(index); }

int32_t TGISReaderSHP::DeletedCount() {
    if (FDeletedCount < 0) {
        // Only the records with a shape: the table's further ones are none.
        int32_t n = 0;
        for (int32_t i = 1; i <= FCount; ++i)
            if (IsDeleted(i)) ++n;
        FDeletedCount = n;
    }
    return FDeletedCount;
}

TObjectTypes TGISReaderSHP::ReadNext() {
    while (FIndex <= FCount && IsDeleted(FIndex)) ++FIndex;
    if (FIndex > FCount) {
        Feof = true;
        return otNone;
    }
    TObjectTypes result = otNone;
    FRecord = FIndex;
    if (FObjectType == otPline) {
        L = ReadPline(FIndex);
        result = otPline;
    } else if (FObjectType == otPoint) {
        P = ReadPoint(FIndex);
        result = otPoint;
    }
    ++FIndex;
    return result;
}

TFloatPoint TGISReaderSHP::ReadPoint(int32_t index) {
    RangeCheck(index);
    FRecord = index;
    if (FObjectType != otPoint) {
        FErrorCode = greWrongType;
        return {0, 0};
    }
    int64_t content = 0;
    const int64_t B = RecordOffset(index, content);
    TFloatPoint p{0, 0};
    NullShape = ReadAt<int32_t>(*FStreamSHP, B + 8) == 0;
    if (!NullShape) {
        if (content < 20) throw EReadError(Format("Shapefile record %d is damaged: %s", {index, "too short for a point"}));
        p.x = ReadAt<double>(*FStreamSHP, B + 12);
        p.y = ReadAt<double>(*FStreamSHP, B + 20);
    }
    ReadValues(index);
    return p;
}

TFloatPointArray TGISReaderSHP::ReadPline(int32_t index) {
    TFloatPointArray result;
    if (FObjectType != otPline) {
        FErrorCode = greWrongType;
        return result;
    }
    RangeCheck(index);
    FRecord = index;
    int64_t content = 0;
    const int64_t B = RecordOffset(index, content);
    if (ReadAt<int32_t>(*FStreamSHP, B + 8) != 0) {  // 0: a null shape, no points
        const auto damaged = [&](const char* why) {
            return EReadError(Format("Shapefile record %d is damaged: %s", {index, why}));
        };
        if (content < 44) throw damaged("too short for a polyline");
        const int32_t parts = ReadAt<int32_t>(*FStreamSHP, B + 44);
        const int32_t points = ReadAt<int32_t>(*FStreamSHP, B + 48);
        if (parts < 0 || points < 0) throw damaged("negative part or point count");
        if (parts >= 2) {
            FErrorCode = greMultiPart;
            return result;
        }
        if (44 + 4 * static_cast<int64_t>(parts) + 16 * static_cast<int64_t>(points) > content)
            throw damaged("more points than the record holds");
        const int64_t first = B + 52 + 4 * static_cast<int64_t>(parts);
        result.resize(static_cast<size_t>(points));
        FStreamSHP->SetPosition(first);
        for (auto& p : result) {
            p.x = FStreamSHP->ReadDouble();
            p.y = FStreamSHP->ReadDouble();
        }
    }
    ReadValues(index);
    return result;
}

}  // namespace tarnex
