// The coordinate system of a MapInfo table, read from the header block of its
// .MAP file and written as a MapInfo CoordSys clause, together with the
// coordinate unit and the scale and displacement that turn the file's 32-bit
// integer coordinates into world coordinates:
//     x = (X - XDispl) / XScale,  y = (Y - YDispl) / YScale.
//
// Clause forms (items separated by ", ", unit names in double quotes):
//     CoordSys NonEarth Units "m" Bounds (x1, y1) (x2, y2)
//     CoordSys Earth Projection 1, 104
//     CoordSys Earth Projection 8, 104, "m", 9, 0, 0.9996, 500000, 0 Bounds (x1, y1) (x2, y2)
//     CoordSys Earth Projection 8, 999, <ellipsoid>, dx, dy, dz, "m", ...
//     CoordSys Earth Projection 8, 9999, <ellipsoid>, dx, dy, dz, rx, ry, rz, scale, pm, "m", ...
// The Bounds are the world coordinates of the integer corners
// (-1e9, -1e9) and (1e9, 1e9), in that order. A stored datum number is used
// as it is, except 999 and 9999, which mark a custom datum and are written
// with the header's ellipsoid and three or eight datum values; with none
// stored (0) the datum is recognised from the header's values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/tarnex_io.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

// One MapInfo datum definition. Params are in the order of the header's
// datum fields: shift X, Y, Z, rotation X, Y, Z, scale correction, prime
// meridian. A row that is not Known keeps its datum number's place in the
// table but has no published values here and never matches.
struct TMapInfoDatum {
    int16_t Datum;
    uint8_t Ellipsoid;
    double Params[8];
    bool Known;
};

inline constexpr int MapInfoDatumCount = 196;

// MapInfo's datum definitions in their fixed order (the first match wins:
// several rows share an ellipsoid and parameters).
extern const TMapInfoDatum MapInfoDatums[MapInfoDatumCount];

// The datum number of the first row with this ellipsoid whose eight values
// each differ from Params by less than 1e-10; nothing when no row matches.
std::optional<int16_t> FindMapInfoDatum(uint8_t Ellipsoid, const double (&Params)[8]);

// The .MAP header is the file's first 512 bytes.
inline constexpr int32_t MapHeaderSize = 512;

// Reads the header of a whole .MAP file (from any position; the stream is left
// at an unspecified one) and fills the conversion values, the coordinate unit
// and the clause (replaced). Raises EReadError "Stream read error" when the
// file is shorter than the header; Exception when the header cannot describe
// a coordinate system: a zero, infinite or NaN scale, or one so small that
// the bounds overflow ("Invalid X scale in MapInfo map header", likewise
// "Y scale"), an infinite or NaN displacement or one that makes the bounds
// overflow ("Invalid X displacement in MapInfo map header"), an infinite or
// NaN value among the projection parameters or datum values the clause
// carries ("Invalid projection parameter in MapInfo map header", "Invalid
// datum parameter in MapInfo map header"), or a unit code this library does
// not know on a non-earth or projected system ("Unknown MapInfo unit code
// 10"). The outputs change only on success.
void MapHeaderCoordSys(TVeskStream& Stream, double& XScale, double& YScale, double& XDispl,
                       double& YDispl, TCoordinateUnit& Unit, std::string& CoordSys);

}  // namespace tarnex
