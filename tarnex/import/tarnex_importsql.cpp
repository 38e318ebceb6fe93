// The parts of the database import that every source shares: the index
// setters, EWKB and hex decoding, the unit of a CoordSys clause and the
// progress windows.
#include <cmath>
#include <cstring>

#include "foundation/tarnex_exceptions.h"
#include "import/tarnex_importsql.h"

namespace tarnex {

// The range is tested before the assignment, so a refused value leaves the previous index in
// place.
void TImportSQL::SetLimitFileIndex(int32_t Value) {
    if (Value < 1 || Value > 9) throw Exception("Limit file index should be 1..9");
    fLimitFileIndex = Value;
}

void TImportSQL::SetRoadNameFileIndex(int32_t Value) {
    if (Value < 1 || Value > 99) throw Exception("Roadname file index should be 1..99");
    fRoadNameFileIndex = Value;
}

// Two digits make one byte, high digit first: "1F" gives 1 * 16 + 15 = 31. Empty text succeeds
// with no bytes.
bool HexToBytes(const std::string& Hex, std::vector<uint8_t>& Bytes) {
    Bytes.clear();
    if (Hex.size() % 2 != 0) return false;
    Bytes.reserve(Hex.size() / 2);
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < Hex.size(); i += 2) {
        const int hi = nibble(Hex[i]), lo = nibble(Hex[i + 1]);
        // Bytes converted before the bad digit stay in the output, so use it only after a true
        // result.
        if (hi < 0 || lo < 0) return false;
        Bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

namespace {

// Reads values of one byte order, never past the end.
class TWkbReader {
public:
    TWkbReader(const uint8_t* Data, size_t Size) : fB(Data), fSize(Size) {}
    // fPos never passes fSize, so the difference cannot wrap; testing n against it also avoids an
    // overflow in fPos + n.
    bool Has(size_t n) const { return n <= fSize - fPos; }
    size_t Left() const { return fSize - fPos; }
    // Zero means big-endian, any other value little-endian. The choice holds for later reads until
    // the next call.
    bool ByteOrder() {
        if (!Has(1)) return false;
        fLittle = fB[fPos++] != 0;
        return true;
    }
    bool U32(uint32_t& v) {
        if (!Has(4)) return false;
        const uint8_t* p = fB + fPos;
        // Built byte by byte, so the result depends on neither the host's byte order nor
        // alignment.
        v = fLittle ? (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24)
                    : (uint32_t{p[3]} | uint32_t{p[2]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 24);
        fPos += 4;
        return true;
    }
    // Neither checks the range nor moves the position: the caller must know that 8 bytes are there
    // from offset at.
    double Double(size_t at) const {
        uint64_t v = 0;
        for (int k = 0; k < 8; ++k) {
            const uint64_t b = fB[at + static_cast<size_t>(fLittle ? k : 7 - k)];
            v |= b << (8 * k);
        }
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
    size_t Pos() const { return fPos; }

private:
    const uint8_t* fB;
    size_t fSize;
    size_t fPos = 0;
    bool fLittle = true;
};

constexpr uint32_t FlagZ = 0x80000000u, FlagM = 0x40000000u, FlagSRID = 0x20000000u;

// The type word of EWKB (flag bits) or ISO WKB (1000 Z, 2000 M, 3000 ZM):
// the geometry code, its full code for reports, and the bytes of a point.
struct TWkbType {
    int32_t code = 0;  // 1 .. 7, or the full code when it is none of those
    int32_t full = 0;
    size_t pointSize = 16;
    bool valid = false;
};

// Z and M each add 8 bytes to a point. 0x80000002 has base 2 and one extra value, so 24 bytes; ISO
// 3002 gives code 2 with two extras, so 32. Flags on top of an ISO code that count more than two
// extras make the type invalid.
TWkbType WkbType(uint32_t word) {
    TWkbType t;
    const uint32_t base = word & 0x0FFFFFFFu;
    t.full = static_cast<int32_t>(base);
    int extra = ((word & FlagZ) ? 1 : 0) + ((word & FlagM) ? 1 : 0);
    if (base >= 1000 && base < 4000) {
        const uint32_t iso = base / 1000;
        extra += iso == 3 ? 2 : 1;
        t.code = static_cast<int32_t>(base % 1000);
    } else {
        t.code = static_cast<int32_t>(base & 0xFF);
        // Keeps a larger code whole, so that 258, whose low byte is 2, is not taken for a line
        // string.
        if (base > 0xFF) t.code = t.full;
    }
    t.pointSize = 8 * (2 + static_cast<size_t>(extra));
    t.valid = extra <= 2;
    return t;
}

}  // namespace

TEWKBLine DecodeEWKBLine(const std::vector<uint8_t>& Bytes, TFloatPointArray& Vertices) {
    return DecodeEWKBLine(Bytes.data(), Bytes.size(), Vertices);
}

// The result starts as Truncated, so each early return after a failed read reports that without
// setting it. The SRID is read before the type is judged, so a rejected geometry still carries it.
TEWKBLine DecodeEWKBLine(const uint8_t* Data, size_t Size, TFloatPointArray& Vertices) {
    TEWKBLine g;
    TWkbReader r(Data, Size);
    uint32_t word = 0;
    if (!r.ByteOrder() || !r.U32(word)) return g;
    TWkbType t = WkbType(word);
    // Lines report the plain code, other types the full one: 1002 gives 2, but 1003 stays 1003.
    g.type = t.code == 2 || t.code == 5 ? t.code : t.full;
    g.hasSRID = (word & FlagSRID) != 0;
    if (g.hasSRID) {
        uint32_t srid = 0;
        if (!r.U32(srid)) return g;
        g.srid = static_cast<int32_t>(srid);
    }
    if ((t.code != 2 && t.code != 5) || !t.valid) {
        g.kind = TEWKBLine::NotPolyLine;
        return g;
    }
    uint32_t count = 0;
    if (!r.U32(count)) return g;
    if (t.code == 5) {
        g.sections = static_cast<int32_t>(count);
        // Zero sections also end here, as MultiSection with the value 0.
        if (count != 1) {
            g.kind = count > INT32_MAX ? TEWKBLine::Truncated : TEWKBLine::MultiSection;
            return g;
        }
        // The line's own header: byte order and type word (its own Z and M).
        uint32_t inner = 0;
        // The inner line may use another byte order and point size, so both the reader and t
        // switch to its header.
        if (!r.ByteOrder() || !r.U32(inner)) return g;
        t = WkbType(inner);
        if (t.code != 2 || !t.valid) {
            g.kind = TEWKBLine::NotPolyLine;
            g.type = t.full;
            return g;
        }
        // An SRID on the inner line is read only to step over it; the outer one stays in g.
        if (inner & FlagSRID) {
            uint32_t srid = 0;
            if (!r.U32(srid)) return g;
        }
        if (!r.U32(count)) return g;
    }
    if (count > INT32_MAX) return g;
    g.points = static_cast<int32_t>(count);
    g.kind = TEWKBLine::Line;
    // Returns Line with the count set but Vertices untouched, so the caller must compare points
    // with MaxLinkVertices before using any vertex.
    if (g.points > MaxLinkVertices) return g;
    // Dividing avoids the overflow that count times pointSize could cause. With 40 bytes left and
    // 16 per point only 2 points fit, so a count of 3 is Truncated.
    if (r.Left() / t.pointSize < count) {
        g.kind = TEWKBLine::Truncated;
        return g;
    }
    // The array is reused and may be longer than this line; only the first points entries belong
    // to it.
    if (Vertices.size() < count) Vertices.resize(count);
    const size_t base = r.Pos();
    // x and y are the first two values of each point; stepping by pointSize skips Z and M.
    for (size_t i = 0; i < count; ++i)
        Vertices[i] = {r.Double(base + i * t.pointSize), r.Double(base + i * t.pointSize + 8)};
    return g;
}

// Case is ignored for ASCII letters and the whole name must match: "Survey Ft" finds survey ft,
// not ft. A single quote mark without its partner leaves the name empty, which ends as cuM.
TCoordinateUnit CoordSysUnit(const std::string& CoordSys) {
    const size_t q1 = CoordSys.find('"');
    if (q1 == std::string::npos) return cuDeg;
    const size_t q2 = CoordSys.find('"', q1 + 1);
    std::string u = q2 == std::string::npos ? std::string() : CoordSys.substr(q1 + 1, q2 - q1 - 1);
    for (char& c : u)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static const struct {
        const char* name;
        TCoordinateUnit unit;
    } units[] = {{"mm", cuMm},     {"cm", cuCm},         {"m", cuM},      {"km", cuKm},     {"mi", cuMiles},
                 {"in", cuInch},   {"ft", cuFt},         {"yd", cuYard},  {"survey ft", cuSurveyft},
                 {"nmi", cuNmi},   {"link", cuLink},     {"chain", cuChain}, {"rod", cuRod}};
    for (const auto& e : units)
        if (u == e.name) return e.unit;
    return cuM;
}

// Adds up the weights of the active steps and scales each end to the total, which must not be 0.
// Weights 50, 10, 10, 30 give 50, 60, 70; without road names the total is 90 and the ends are 56,
// 56, 67, so the inactive step has an empty window. The geometry step takes what remains up to
// 100.
TProgressWindows ProgressWindows(int32_t w0, int32_t w1, int32_t w2, int32_t w3, bool RoadNames, bool ExternIds,
                                 bool Geometry) {
    const int32_t t1 = w0 + (RoadNames ? w1 : 0);
    const int32_t t2 = t1 + (ExternIds ? w2 : 0);
    const int32_t t3 = t2 + (Geometry ? w3 : 0);
    // Halves go to the even neighbour, as the default rounding mode does.
    auto pct = [t3](int32_t v) { return static_cast<int32_t>(std::nearbyint(100.0 * v / t3)); };
    return {pct(w0), pct(t1), pct(t2)};
}

}  // namespace tarnex
