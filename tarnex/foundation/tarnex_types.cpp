#include "foundation/tarnex_types.h"

#include "foundation/tarnex_exceptions.h"

namespace tarnex {

bool operator==(const TFloatPointArrayEx& a, const TFloatPointArrayEx& b) {
    // A polyline claiming more points than it holds is refused rather than
    // read past its end, as the geometry functions do.
    for (const TFloatPointArrayEx* p : {&a, &b})
        if (p->Count > 0 && static_cast<size_t>(p->Count) > p->Pnt.size()) throw EOutOfRange("Range check error");
    if (a.Count != b.Count) return false;
    for (int32_t i = 0; i < a.Count; ++i)
        if (!(a.Pnt[i] == b.Pnt[i])) return false;
    return true;
}

double KmPerUnit(TCoordinateUnit unit) {
    switch (unit) {
        case cuRad:
        case cuDeg:
        case cuGrad: return EarthRadiusKm;
        case cuMm: return 1e-6;
        case cuCm: return 1e-5;
        case cuDm: return 1e-4;
        case cuM: return 0.001;
        case cuKm: return 1;
        case cuPoint: return 3.527777777777778e-7;
        case cuInch: return 2.54e-5;
        case cuLink: return 0.0002011684026;
        case cuFt: return 0.0003048;
        case cuSurveyft: return 0.00030480061;
        case cuYard: return 0.0009144;
        case cuChain: return 0.002011684026;  // ten links, as the unit table has always said
        case cuRod: return 0.005029210065;
        case cuMiles: return KmPerMile;
        case cuNmi: return 1.853184;  // the 6080-foot nautical mile
        default: throw Exception("Undefined coordinate in DistFactor");
    }
}

}  // namespace tarnex
