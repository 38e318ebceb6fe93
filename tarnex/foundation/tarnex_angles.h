// Angle factors and the small angle helpers the geometry code shares.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnex {

inline constexpr double Pi = std::numbers::pi;
inline constexpr double TwoPi = 2 * std::numbers::pi;
inline constexpr double DegToRad = 0.017453292519943295;   // pi / 180
inline constexpr double GradToRad = 0.015707963267948967;  // pi / 200
inline constexpr double RadToDeg = 57.29577951308232;      // 180 / pi
inline constexpr double RadToGrad = 63.66197723675813;     // 200 / pi

// A sine or cosine argument limited to [-1, 1]; not a number counts as 1, so
// rounding noise never makes asin or acos fail.
inline double ClampUnit(double v) {
    if (std::isnan(v)) return 1;
    return std::clamp(v, -1.0, 1.0);
}

// Brings an angle into [0, 2 pi) by whole turns.
inline double Reduce2Pi(double a) {
    a = std::fmod(a, TwoPi);
    if (a < 0) a += TwoPi;
    return a;
}

}  // namespace tarnex
