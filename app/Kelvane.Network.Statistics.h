// The area of a longitude/latitude rectangle on the sphere of radius
// 6378.13 km, from the spherical excess of the two triangles its diagonal
// cuts it into.
#pragma once

#include "foundation/tarnex_types.h"

namespace kelvane {

inline constexpr double StatisticsEarthRadiusKm = 6378.13;

// Corners in degrees (x longitude, y latitude); km².
double SphericalRectangleArea(const tarnex::TFloatPoint& P1, const tarnex::TFloatPoint& P2);

}  // namespace kelvane
