#include "gis/tarnex_coordsys.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"

namespace tarnex {

namespace {

// Header fields, as byte offsets from the start of the file.
constexpr int OfsPrecision = 352;  // type 1 writes Bounds only when this is 8
constexpr int OfsQuadrant = 353;
constexpr int OfsDatum = 362;
constexpr int OfsProjection = 365;
constexpr int OfsEllipsoid = 366;
constexpr int OfsUnit = 367;
constexpr int OfsXScale = 368;
constexpr int OfsYScale = 376;
constexpr int OfsXDispl = 384;
constexpr int OfsYDispl = 392;
constexpr int OfsParams = 400;  // six projection parameters
constexpr int OfsDatumParams = 448;  // shift X, Y, Z, rotation X, Y, Z, scale, prime meridian

constexpr int StoredProjParams = 6;

// Datum numbers of custom datums: three shifts, or all eight parameters.
constexpr int16_t CustomDatum = 999;
constexpr int16_t CustomDatum7 = 9999;

struct TMapInfoUnit {
    uint8_t Code;
    TCoordinateUnit Unit;
    const char* Name;
};

constexpr TMapInfoUnit MapInfoUnits[] = {
    {0, cuMiles, "mi"},  {1, cuKm, "km"},          {2, cuInch, "in"}, {3, cuFt, "ft"},
    {4, cuYard, "yd"},   {5, cuMm, "mm"},          {6, cuCm, "cm"},   {7, cuM, "m"},
    {8, cuSurveyft, "survey ft"},                  {9, cuNmi, "nmi"}, {30, cuLink, "link"},
    {31, cuChain, "chain"}, {32, cuRod, "rod"},
};

const TMapInfoUnit* FindUnit(uint8_t Code) {
    for (const TMapInfoUnit& u : MapInfoUnits)
        if (u.Code == Code) return &u;
    return nullptr;
}

// Projection parameters a clause carries, by MapInfo projection type.
int ProjParamCount(uint8_t Projection) {
    switch (Projection) {
        case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17:
            return 1;
        case 2: case 26:
            return 2;
        case 4: case 5: case 28: case 29:
            return 3;
        case 18: case 25: case 27: case 30: case 33:
            return 4;
        // Double stereographic (31) has a false northing as well: GDAL writes
        // five values and the EPSG rows carry five (28992: ..., 155000, 463000).
        case 8: case 20: case 21: case 22: case 23: case 24: case 31: case 34:
            return 5;
        case 3: case 6: case 7: case 9: case 19: case 32:
            return 6;
        case 35:
            return 7;
        default:
            return 0;
    }
}

// Little-endian values out of the header block.
template <typename T>
T Get(const uint8_t* Header, int Offset) {
    T v;
    std::memcpy(&v, Header + Offset, sizeof(T));
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
        std::memcpy(&v, b, sizeof(T));
    }
    return v;
}

std::string Num(double v) { return FloatToStrInvariant(v); }

// A zero scale would put every coordinate and bound at infinity.
void CheckConversion(double Value, const char* What, bool NonZero) {
    if (!std::isfinite(Value) || (NonZero && Value == 0))
        throw Exception(std::string("Invalid ") + What + " in MapInfo map header");
}

// A bound that comes out as rounding noise around 0 is written as 0.
double Bound(double Corner, double Displ, double Scale) {
    const double v = (Corner - Displ) / Scale;
    return std::fabs(v) < 1e-7 ? 0 : v;
}

// The world coordinates of the integer corners must be numbers: a scale so
// small (or a displacement so large) that they overflow describes no
// usable system, and would write INF into the Bounds.
void CheckBounds(double Displ, double Scale, const char* ScaleName, const char* DisplName) {
    constexpr double Corner = 1000000000.0;
    if (!std::isfinite(Corner / Scale)) CheckConversion(HUGE_VAL, ScaleName, true);
    if (!std::isfinite(Bound(-Corner, Displ, Scale)) || !std::isfinite(Bound(Corner, Displ, Scale)))
        CheckConversion(HUGE_VAL, DisplName, false);
}

}  // namespace

std::optional<int16_t> FindMapInfoDatum(uint8_t Ellipsoid, const double (&Params)[8]) {
    for (const TMapInfoDatum& d : MapInfoDatums) {
        if (!d.Known || d.Ellipsoid != Ellipsoid) continue;
        bool same = true;
        for (int k = 0; k < 8 && same; ++k) same = std::fabs(d.Params[k] - Params[k]) < 1e-10;
        if (same) return d.Datum;
    }
    return std::nullopt;
}

void MapHeaderCoordSys(TVeskStream& Stream, double& XScale, double& YScale, double& XDispl,
                       double& YDispl, TCoordinateUnit& Unit, std::string& CoordSys) {
    // One read of the whole header: a file shorter than it is damaged, and
    // the typed reads would quietly give zeros for the missing bytes.
    uint8_t h[MapHeaderSize];
    Stream.Seek(0, soBeginning);
    Stream.ReadBuffer(h, MapHeaderSize);

    const uint8_t projection = h[OfsProjection];
    const uint8_t ellipsoid = h[OfsEllipsoid];
    double datumParams[8];
    for (int k = 0; k < 8; ++k) datumParams[k] = Get<double>(h, OfsDatumParams + 8 * k);
    const int16_t storedDatum = Get<int16_t>(h, OfsDatum);

    std::string clause;
    if (projection == 0) {
        clause = "CoordSys NonEarth Units ";
    } else {
        clause = "CoordSys Earth Projection " + std::to_string(projection) + ", ";
        // 999 and 9999 stored as the datum number mark a custom datum (GDAL
        // writes them so): its ellipsoid and parameters follow as for an
        // unrecognised one, in the stored form.
        const bool customStored = storedDatum == CustomDatum || storedDatum == CustomDatum7;
        const std::optional<int16_t> datum =
            customStored        ? std::nullopt
            : storedDatum != 0  ? std::optional<int16_t>(storedDatum)
                                : FindMapInfoDatum(ellipsoid, datumParams);
        if (datum) {
            clause += std::to_string(*datum);
        } else {
            bool beyondShifts = false;
            for (int k = 3; k < 8; ++k) beyondShifts = beyondShifts || datumParams[k] != 0;
            if (customStored) beyondShifts = storedDatum == CustomDatum7;
            const int n = beyondShifts ? 8 : 3;
            clause += (beyondShifts ? "9999, " : "999, ") + std::to_string(ellipsoid);
            for (int k = 0; k < n; ++k) {
                CheckConversion(datumParams[k], "datum parameter", false);
                clause += ", " + Num(datumParams[k]);
            }
        }
    }

    // Unit: lat/long systems carry none; every other system needs a linear
    // unit, and an unknown code would leave an empty item in the clause.
    const uint8_t unitCode = h[OfsUnit];
    const TMapInfoUnit* unit = FindUnit(unitCode);
    if (projection != 1) {
        if (!unit) throw Exception("Unknown MapInfo unit code " + std::to_string(unitCode));
        if (projection > 1) clause += ", ";
        clause += std::string("\"") + unit->Name + "\"";
    }

    // The header has room for six projection parameters (400 .. 447; 448 is
    // the datum shift X). Type 35 has a seventh, which the header does not
    // store: it is written as 0 rather than repeating the datum shift.
    const int paramCount = ProjParamCount(projection);
    for (int i = 0; i < paramCount; ++i) {
        const double v = i < StoredProjParams ? Get<double>(h, OfsParams + 8 * i) : 0.0;
        CheckConversion(v, "projection parameter", false);
        clause += ", " + Num(v);
    }

    double xScale = Get<double>(h, OfsXScale);
    double yScale = Get<double>(h, OfsYScale);
    double xDispl = Get<double>(h, OfsXDispl);
    double yDispl = Get<double>(h, OfsYDispl);
    CheckConversion(xScale, "X scale", true);
    CheckConversion(yScale, "Y scale", true);
    CheckConversion(xDispl, "X displacement", false);
    CheckConversion(yDispl, "Y displacement", false);
    CheckBounds(xDispl, xScale, "X scale", "X displacement");
    CheckBounds(yDispl, yScale, "Y scale", "Y displacement");
    const uint8_t quadrant = h[OfsQuadrant];
    if (quadrant == 2 || quadrant == 3) {
        xScale = -xScale;
        xDispl = -xDispl;
    }
    if (quadrant == 3 || quadrant == 4) {
        yScale = -yScale;
        yDispl = -yDispl;
    }

    if (projection != 1 || h[OfsPrecision] == 8) {
        constexpr double Corner = 1000000000.0;
        clause += " Bounds (" + Num(Bound(-Corner, xDispl, xScale)) + ", " + Num(Bound(-Corner, yDispl, yScale)) +
                  ") (" + Num(Bound(Corner, xDispl, xScale)) + ", " + Num(Bound(Corner, yDispl, yScale)) + ")";
    }

    // Outputs change only on success.
    XScale = xScale;
    YScale = yScale;
    XDispl = xDispl;
    YDispl = yDispl;
    Unit = unit ? unit->Unit : cuDeg;
    CoordSys = std::move(clause);
}

}  // namespace tarnex
