// The GeoPackage geometry blob and SQL Server's geometry serialization,
// decoded with every offset checked against the value's length: a short or
// damaged value becomes an error record for its row, never a read past it.
#include <algorithm>
#include <cstring>

#include "import/tarnex_importsql.h"

namespace tarnex {

namespace {

int32_t Le32(const uint8_t* p) {
    uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    int32_t r;
    std::memcpy(&r, &v, 4);
    return r;
}

double LeDouble(const uint8_t* p) {
    uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v |= uint64_t{p[k]} << (8 * k);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

TSqlLine Reject(TErrorCode Code, int32_t Value, bool Header = false, int32_t Srid = 0) {
    TSqlLine r;
    r.code = Code;
    r.value = Value;
    r.header = Header;
    r.srid = Srid;
    return r;
}

}  // namespace

TSqlLine DecodeGeoPackageLine(const std::vector<uint8_t>& Blob, TFloatPointArray& Vertices) {
    const int32_t size = static_cast<int32_t>(std::min<size_t>(Blob.size(), INT32_MAX));
    // "GP", version, flags, srs_id: the fixed part of the header.
    if (Blob.size() < 8 || Blob[0] != 'G' || Blob[1] != 'P') return Reject(ecInvalidGeography, size);
    const uint8_t flags = Blob[3];
    // Empty geometry (0x10) and extended geometry types (0x20) are no lines.
    if (flags & 0x30) return Reject(ecInvalidGeography, 0);
    static const size_t EnvelopeSize[8] = {0, 32, 48, 48, 64, 0, 0, 0};
    const unsigned kind = (flags >> 1) & 7;
    if (kind > 4) return Reject(ecInvalidGeography, 0);
    const size_t wkb = 8 + EnvelopeSize[kind];
    if (Blob.size() < wkb) return Reject(ecInvalidGeography, size);
    // The WKB states its own byte order; the header's flag bit 0 only that of
    // srs_id and envelope, which are not read.
    const TEWKBLine g = DecodeEWKBLine(Blob.data() + wkb, Blob.size() - wkb, Vertices);
    switch (g.kind) {
        case TEWKBLine::Truncated:
            return Reject(ecInvalidGeography, size);
        case TEWKBLine::NotPolyLine:
            return Reject(ecNotPolyLine, g.type);
        case TEWKBLine::MultiSection:
            return Reject(ecMultiSection, g.sections);
        case TEWKBLine::Line:
            break;
    }
    if (g.points > MaxLinkVertices) return Reject(ecTooManyVertices, g.points);
    // One point reaches the link step, which rejects it as a loop or as too short.
    if (g.points < 1) return Reject(ecZeroOrOneVertices, g.points);
    TSqlLine r;
    r.line = true;
    r.points = g.points;
    return r;
}

TSqlLine DecodeMSSQLLine(const std::vector<uint8_t>& B, bool Geography, TFloatPointArray& Vertices) {
    const int32_t size = static_cast<int32_t>(std::min<size_t>(B.size(), INT32_MAX));
    // SRID (4), version (1), flags (1).
    if (B.size() < 6) return Reject(ecInvalidGeography, size);
    const int32_t srid = Le32(&B[0]);
    const uint8_t version = B[4], flags = B[5];
    auto reject = [&](TErrorCode c, int32_t v) { return Reject(c, v, true, srid); };
    if (version != 1 && version != 2) return reject(ecInvalidGeography, 0);
    if (!(flags & 0x04)) return reject(ecInvalidGeography, 0);
    if (flags & 0x08) return reject(ecSinglePoint, 0);
    const size_t zm = ((flags & 0x01) ? 8 : 0) + ((flags & 0x02) ? 8 : 0);
    auto point = [&](size_t at) {
        const double a = LeDouble(&B[at]), b = LeDouble(&B[at + 8]);
        // Geography stores latitude, then longitude.
        return Geography ? TFloatPoint{b, a} : TFloatPoint{a, b};
    };
    TSqlLine r;
    r.header = true;
    r.srid = srid;
    if (flags & 0x10) {
        // A single line segment: two points and nothing else (Z and M follow).
        if (B.size() < 6 + 32 + 2 * zm) return reject(ecInvalidGeography, size);
        if (Vertices.size() < 2) Vertices.resize(2);
        Vertices[0] = point(6);
        Vertices[1] = point(22);
        r.line = true;
        r.points = 2;
        return r;
    }
    if (B.size() < 10) return reject(ecInvalidGeography, size);
    const int32_t P = Le32(&B[6]);
    if (P < 0) return reject(ecInvalidGeography, size);
    if (P > MaxLinkVertices) return reject(ecTooManyVertices, P);
    if (P < 2) return reject(ecZeroOrOneVertices, P);
    const size_t n = static_cast<size_t>(P);
    // Points, then the Z array and the M array, then the figures.
    const size_t figures = 10 + n * (16 + zm);
    if (B.size() < figures + 4) return reject(ecInvalidGeography, size);
    const int32_t F = Le32(&B[figures]);
    if (F < 1) return reject(ecInvalidGeography, size);
    if (F > 1) return reject(ecMultiSection, F);
    // One figure (5 bytes), the shape count and the first shape (9 bytes):
    // its type tells a line from a one-ring polygon or a point set.
    const size_t shapes = figures + 4 + 5;
    if (B.size() < shapes + 4 + 9) return reject(ecInvalidGeography, size);
    if (Le32(&B[shapes]) < 1) return reject(ecInvalidGeography, size);
    const uint8_t type = B[shapes + 4 + 8];
    // LineString, MultiLineString (of this one line), CircularString and
    // CompoundCurve (arcs taken as the segments between their stored points).
    if (type != 2 && type != 5 && type != 8 && type != 9) return reject(ecNotPolyLine, type);
    if (Vertices.size() < n) Vertices.resize(n);
    for (size_t i = 0; i < n; ++i) Vertices[i] = point(10 + 16 * i);
    r.line = true;
    r.points = P;
    return r;
}

}  // namespace tarnex
