// The vocabulary of the routing library: points, polylines, rectangles,
// network positions and routes, unit and kind enumerations, event types.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/tarnex_exceptions.h"

namespace tarnex {

// Library-wide constants.
inline constexpr double EarthRadiusKm = 6378.13;  // a sphere, not an ellipsoid
inline constexpr double KmPerMile = 1.609344;

enum TCoordinateUnit : uint8_t {
    cuUnknown, cuRad, cuDeg, cuGrad, cuMm, cuCm, cuDm, cuM, cuKm, cuPoint, cuInch,
    cuLink, cuFt, cuSurveyft, cuYard, cuChain, cuRod, cuMiles, cuNmi
};
enum TObjectTypes : uint8_t { otPline, otRegion, otPoint, otNone };
enum TDistanceUnit : uint8_t { duKm, duMiles };
enum TRouteCriteria : uint8_t { rcDist, rcTime, rcCost };
enum TApproach : uint8_t { apIgnore, apForward, apReverse };

using TRoadClass = uint8_t;  // 0..31
using THierarchy = uint8_t;  // 0..5
using TZLevel = int8_t;      // -9..9

struct TFloatPoint {
    double x = 0;
    double y = 0;
    // Exact: a NaN coordinate makes a point unequal to everything, itself too.
    friend bool operator==(const TFloatPoint& a, const TFloatPoint& b) { return a.x == b.x && a.y == b.y; }
};

struct TFloatRect {
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

struct TLine {
    TFloatPoint P1, P2;
};

using TCostArray = std::vector<float>;
using TWordArray = std::vector<uint16_t>;
using TIntegerArray = std::vector<int32_t>;
using TInt64Array = std::vector<int64_t>;
using TLongwordArray = std::vector<uint32_t>;
using TDoubleArray = std::vector<double>;
using TMatrix = std::vector<TCostArray>;
using TCurbMatrix = std::vector<TMatrix>;
using TFloatPointArray = std::vector<TFloatPoint>;

// A polyline: the first Count entries of Pnt are in use; Pnt may be longer.
struct TFloatPointArrayEx {
    TFloatPointArray Pnt;
    int32_t Count = 0;
    // Equal Count and points 0..Count-1; EOutOfRange "Range check error"
    // when either Count exceeds its Pnt.
    friend bool operator==(const TFloatPointArrayEx& a, const TFloatPointArrayEx& b);
};

// A polyline or ring whose points in use are Pnt[0] .. Pnt[Last].
struct TFloatPointArrayEx2 {
    TFloatPointArray Pnt;
    int32_t Last = -1;
    double Z1 = 0, Z2 = 0;
    uint8_t Side1 = 0, Side2 = 0;
    int32_t Zi1 = 0, Zi2 = 0;
};

using TFloatPointArrayExArray = std::vector<TFloatPointArrayEx>;
using TFloatPointArrayEx2Array = std::vector<TFloatPointArrayEx2>;

#pragma pack(push, 1)
// A position on the network: a link and a fraction 0..1 of its length from
// its from-node. Packed to 12 bytes, as it is stored.
struct TLocation {
    int32_t link = 0;
    double percent = 0;
    friend bool operator==(const TLocation& a, const TLocation& b) {
        return a.link == b.link && a.percent == b.percent;
    }
};
#pragma pack(pop)
static_assert(sizeof(TLocation) == 12);

// A path: links in travel order (negative when travelled end to start), the
// nodes passed, and where it starts on its first and ends on its last link.
struct TRoute {
    TIntegerArray nodes;
    TIntegerArray links;
    double percent1 = 0;
    double percent2 = 0;
    friend bool operator==(const TRoute& a, const TRoute& b) {
        return a.percent1 == b.percent1 && a.percent2 == b.percent2 && a.links == b.links &&
               a.nodes == b.nodes;
    }
};

// Event callbacks. Sender is the object that raises the event.
using TProgressEvent = std::function<void(void* Sender, int32_t Progress)>;
using TProgressCancelEvent = std::function<void(void* Sender, int32_t Progress, bool& Cancel)>;
using TTurnEvent = std::function<void(void* Sender, int32_t node, const TIntegerArray& links)>;
using TTurnTEvent = std::function<void(void* Sender, int32_t node, int32_t link1, int32_t link2, int32_t link3)>;

// Kilometres per coordinate unit; for the angular units the earth radius,
// applied to a central angle in radians. Raises for cuUnknown.
double KmPerUnit(TCoordinateUnit unit);

}  // namespace tarnex
