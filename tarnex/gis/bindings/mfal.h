// Binding of the MapInfo MFAL library (writes TAB): its load status, the
// records it exchanges by pointer and its calls. Status 0 means loaded.
//
// The library exists only for Windows; here loading fails and gfMFAL is
// written as MIF. The TGISWriterMFAL is written against TMfalLibrary, so a
// library (or a recording fake in the tests) can be handed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tarnex {

inline constexpr int32_t MfalStatusLoaded = 0;
inline constexpr int32_t MfalStatusNotLoaded = -1;
inline constexpr int32_t MfalStatusLoadFailed = -2;
inline constexpr int32_t MfalStatusRefused = -4;

// The value the initialisation call (ordinal 133) is given.
inline constexpr int32_t MfalInitValue = 6510;

// ---- records, little-endian with the library's fixed layout ---------------
#pragma pack(push, 1)
struct MI_ATTRDEF {
    char name[32];  // 8-bit text, zero-padded
    uint8_t fieldtype;
    uint8_t width;
    uint8_t decPlaces;
    uint8_t filler1;
    int16_t bIndexed;
};
struct DPNT {
    double x;
    double y;
};
struct MI_CPEN {
    int16_t width;
    uint8_t filler1[2];
    int32_t pat;
    int32_t style;
    int32_t color;
};
struct MI_LINE {
    DPNT lbeg;
    DPNT lend;
    MI_CPEN pen;
};
struct MI_PLINE {
    int32_t points;
    uint32_t bSmooth;
    MI_CPEN pen;
    const DPNT* data;
};
struct MI_POLY {
    int32_t points;
    int32_t noOfHOles;
    const DPNT* pPnts;
};
struct MI_MULTIPLINE {
    int32_t plines;
    uint32_t bSmooth;
    MI_CPEN pen;
    DPNT centroid;
    const MI_POLY* data;
};
struct MI_SYMBOL {
    int16_t code;
    uint8_t filler1[2];
    int32_t color;
    int16_t pointsize;
    uint8_t filler2[2];
};
struct MI_POINT {
    DPNT pnt;
    MI_SYMBOL symbol;
};
struct MI_XBRUSH {
    int32_t pat;
    int32_t forecolor;
    int32_t backcolor;
    uint8_t transparent;
    uint8_t filler1[3];
};
struct MI_REGION {
    int32_t regions;
    MI_CPEN pen;
    MI_XBRUSH brush;
    uint8_t filler1[4];
    DPNT centroid;
    const MI_POLY* data;
};
struct alignas(8) MI_OBJ {
    uint8_t objtype;
    uint8_t hasNoOfHolesSet;
    uint8_t filler1[6];
    union {
        MI_LINE line;
        MI_PLINE pline;
        MI_MULTIPLINE multipline;
        MI_POINT point;
        MI_REGION region;
        uint8_t filler2[208];
    };
};
#pragma pack(pop)

static_assert(sizeof(MI_ATTRDEF) == 38 && offsetof(MI_ATTRDEF, bIndexed) == 36);
static_assert(sizeof(DPNT) == 16 && sizeof(MI_CPEN) == 16 && offsetof(MI_CPEN, pat) == 4);
static_assert(sizeof(MI_LINE) == 48 && offsetof(MI_LINE, pen) == 32);
static_assert(sizeof(MI_PLINE) == 32 && offsetof(MI_PLINE, data) == 24);
static_assert(sizeof(MI_POLY) == 16 && offsetof(MI_POLY, pPnts) == 8);
static_assert(sizeof(MI_MULTIPLINE) == 48 && offsetof(MI_MULTIPLINE, centroid) == 24 &&
              offsetof(MI_MULTIPLINE, data) == 40);
static_assert(sizeof(MI_SYMBOL) == 12 && offsetof(MI_SYMBOL, pointsize) == 8);
static_assert(sizeof(MI_POINT) == 28 && offsetof(MI_POINT, symbol) == 16);
static_assert(sizeof(MI_XBRUSH) == 16 && offsetof(MI_XBRUSH, transparent) == 12);
static_assert(sizeof(MI_REGION) == 64 && offsetof(MI_REGION, brush) == 20 &&
              offsetof(MI_REGION, centroid) == 40 && offsetof(MI_REGION, data) == 56);
static_assert(sizeof(MI_OBJ) == 216 && offsetof(MI_OBJ, line) == 8);

// Object kinds of MI_OBJ::objtype.
inline constexpr uint8_t MfalObjNone = 0;
inline constexpr uint8_t MfalObjPoint = 201;
inline constexpr uint8_t MfalObjLine = 202;
inline constexpr uint8_t MfalObjPline = 204;
inline constexpr uint8_t MfalObjRegion = 205;
inline constexpr uint8_t MfalObjMultiPline = 210;

// Room for the projection description that CoordSysToProjection fills and
// CreateTable reads; its layout is the library's.
inline constexpr size_t MfalProjectionBufferSize = 1024;

// The library's calls, by role; the ordinal of each entry point in brackets.
class TMfalLibrary {
public:
    virtual ~TMfalLibrary() = default;
    // [133] 0 = refused.
    virtual int16_t Initialize(int32_t Value) = 0;
    // [150] The CoordSys clause (8-bit) into the projection buffer.
    virtual void CoordSysToProjection(const std::string& CoordSys, void* Projection) = 0;
    // [139] MapInfo charset id for the next table.
    virtual void SetCharset(uint8_t CharsetId) = 0;
    // [106] Creates the table; 0 = none.
    virtual intptr_t CreateTable(const std::string& FileName, const MI_ATTRDEF* Fields, int32_t Count,
                                 void* Projection, int32_t Mode) = 0;
    // [134] Appends a record: values separated by TAB (8-bit) and the object.
    virtual void AppendRecord(intptr_t Table, const std::string& Attributes, const MI_OBJ* Object,
                              int64_t* Value) = 0;
    // [102]
    virtual void CloseTable(intptr_t Table) = 0;
};

int32_t MfalStatus();
// Loads the library and sets the status; never raises.
void MfalLoad();
// The loader's steps over a given library (nullptr: the file did not load):
// status -2 without one, -4 when it refuses the initialisation, else 0.
void MfalLoadLibrary(std::shared_ptr<TMfalLibrary> Library);
bool MfalLoaded();
// The loaded library's calls; nullptr when not loaded.
std::shared_ptr<TMfalLibrary> MfalLibrary();

// Copies a column name (8-bit) into the 32-byte name of an MI_ATTRDEF,
// zero-padded. Raises "Field name is longer than 31" for 32 bytes or more.
void MfalFieldName(char (&Dest)[32], const std::string& Name);

}  // namespace tarnex
