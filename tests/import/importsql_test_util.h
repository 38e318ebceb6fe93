// Geometry values built byte by byte for the database import tests: WKB in
// either byte order, GeoPackage blobs around it and SQL Server's
// serialization of geometry and geography, each written from the published
// layout so the decoders are checked against the format, not against
// themselves.
#pragma once

#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex::importtest {

// WKB / EWKB: little-endian unless big is set.
struct TWkb {
    bool big = false;
    std::vector<uint8_t> b;
    void U8(uint8_t v) { b.push_back(v); }
    void U32(uint32_t v) {
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * (big ? 3 - k : k))));
    }
    void D(double d) {
        uint64_t v;
        std::memcpy(&v, &d, 8);
        for (int k = 0; k < 8; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * (big ? 7 - k : k))));
    }
    void Header(uint32_t word) {
        U8(big ? 0 : 1);
        U32(word);
    }
    // A line string of the points; Extra further ordinates per point (Z, M).
    void Line(uint32_t word, const std::vector<TFloatPoint>& P, int Extra = 0) {
        Header(word);
        U32(static_cast<uint32_t>(P.size()));
        for (size_t i = 0; i < P.size(); ++i) {
            D(P[i].x);
            D(P[i].y);
            for (int e = 0; e < Extra; ++e) D(1000.0 + static_cast<double>(i));
        }
    }
};

inline std::vector<uint8_t> WkbLine(const std::vector<TFloatPoint>& P) {
    TWkb w;
    w.Line(2, P);
    return w.b;
}

// A GeoPackage blob: "GP", version 0, flags, srs_id, an envelope of the
// kind's size (filled with Envelope values), then the WKB.
inline std::vector<uint8_t> GpkgBlob(const std::vector<uint8_t>& Wkb, uint8_t Flags, int32_t Srid = 4326) {
    static const int Doubles[8] = {0, 4, 6, 6, 8, 0, 0, 0};
    const bool little = Flags & 1;
    TWkb h;
    h.big = !little;
    h.U8('G');
    h.U8('P');
    h.U8(0);
    h.U8(Flags);
    h.U32(static_cast<uint32_t>(Srid));
    for (int i = 0; i < Doubles[(Flags >> 1) & 7]; ++i) h.D(-1e300);  // values that would show if read as points
    h.b.insert(h.b.end(), Wkb.begin(), Wkb.end());
    return h.b;
}

// SQL Server's serialization (version 1, little-endian): SRID, version,
// flags, points (geography: latitude first), the Z and M arrays, figures and
// shapes. Figures > 1 splits the points into that many lines of a
// multi line string. SingleSegment writes the two-point short form.
struct TMSSQLValue {
    int32_t srid = 4326;
    bool geography = false;
    bool z = false, m = false;
    bool singleSegment = false;
    int32_t figures = 1;
    uint8_t shapeType = 2;
    uint8_t version = 1;
    uint8_t extraFlags = 0;
    bool valid = true;

    std::vector<uint8_t> Build(const std::vector<TFloatPoint>& P) const {
        TWkb w;
        w.U32(static_cast<uint32_t>(srid));
        w.U8(version);
        w.U8(static_cast<uint8_t>((valid ? 0x04 : 0) | (z ? 0x01 : 0) | (m ? 0x02 : 0) |
                                  (singleSegment ? 0x10 : 0) | extraFlags));
        if (!singleSegment) w.U32(static_cast<uint32_t>(P.size()));
        for (const TFloatPoint& p : P) {
            w.D(geography ? p.y : p.x);
            w.D(geography ? p.x : p.y);
        }
        // Z values, then M values, that the reader must step over.
        if (z)
            for (size_t i = 0; i < P.size(); ++i) w.D(7.0);
        if (m)
            for (size_t i = 0; i < P.size(); ++i) w.D(3.0);
        if (singleSegment) return w.b;
        w.U32(static_cast<uint32_t>(figures));
        const size_t per = figures > 0 ? P.size() / static_cast<size_t>(figures) : 0;
        for (int32_t f = 0; f < figures; ++f) {
            w.U8(1);  // a line figure
            w.U32(static_cast<uint32_t>(per * static_cast<size_t>(f)));
        }
        const bool multi = figures > 1 || shapeType == 5;
        w.U32(multi ? static_cast<uint32_t>(figures + 1) : 1u);
        w.U32(0xFFFFFFFFu);
        w.U32(0);
        w.U8(multi ? 5 : shapeType);
        if (multi)
            for (int32_t f = 0; f < figures; ++f) {
                w.U32(0);
                w.U32(static_cast<uint32_t>(f));
                w.U8(2);
            }
        return w.b;
    }
};

// The cases a source must refuse before it sends any statement: a NUL in
// the where clause, the table name, a side field and a z-level field.
struct TNulCase {
    std::string where, table, attribute, zfrom, message;
};
inline std::vector<TNulCase> NulCases(const std::string& Table, const std::string& Field, const std::string& ZField) {
    const std::string nul(1, '\0');
    return {{Field + " > 0" + nul + " and 1 = 0", Table, "", "", "Where clause may not contain a NUL character"},
            {"", Table + nul + "x", "", "", "Table name may not contain a NUL character"},
            {"", Table, Field + nul + "x", "", "Field name may not contain a NUL character"},
            {"", Table, "", ZField + nul + "x", "Field name may not contain a NUL character"}};
}

// How many statements carry the clause Where, each checked to go on with a
// line break and the closing parenthesis: a trailing line comment then ends
// before the key order, and an unclosed block comment leaves the
// parenthesis open, which a server refuses.
inline int StatementsClosingTheClause(const std::vector<std::string>& Texts, const std::string& Where) {
    int carrying = 0;
    for (const std::string& t : Texts) {
        const size_t at = t.find(Where);
        if (at == std::string::npos) continue;
        ++carrying;
        EXPECT_EQ(t.substr(at + Where.size(), 2), "\n)") << t;
    }
    return carrying;
}

// Every feature's line points as stored (nothing dropped), in feature
// order, read by GDAL; an empty list for a feature that is no line.
inline std::vector<std::vector<TFloatPoint>> ReadRawLines(const std::string& Path) {
    GDALAllRegister();
    std::vector<std::vector<TFloatPoint>> out;
    GDALDataset* ds = static_cast<GDALDataset*>(GDALOpenEx(Path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    if (!ds) {
        ADD_FAILURE() << "GDAL cannot open " << Path;
        return out;
    }
    OGRLayer* layer = ds->GetLayer(0);
    layer->ResetReading();
    while (OGRFeature* f = layer->GetNextFeature()) {
        std::vector<TFloatPoint> pts;
        const OGRGeometry* g = f->GetGeometryRef();
        if (g && wkbFlatten(g->getGeometryType()) == wkbLineString) {
            const OGRLineString* ls = g->toLineString();
            for (int i = 0; i < ls->getNumPoints(); ++i) pts.push_back({ls->getX(i), ls->getY(i)});
        }
        out.push_back(std::move(pts));
        OGRFeature::DestroyFeature(f);
    }
    GDALClose(ds);
    return out;
}

}  // namespace tarnex::importtest
