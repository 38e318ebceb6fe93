// Filtered sign tests: a double evaluation with a bound on its rounding
// error, and exact expansion arithmetic (sums of non-overlapping doubles)
// where the double result lies within that bound.
#include "isochrone/tarnex_voronoi_predicates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tarnex {

namespace predicates_detail {

namespace {

using Expansion = std::vector<double>;  // increasing magnitude, no zeros

void TwoSum(double a, double b, double& x, double& y) noexcept {
    x = a + b;
    const double bv = x - a;
    const double av = x - bv;
    y = (a - av) + (b - bv);
}

Expansion Diff(double a, double b) {
    const double x = a - b;
    const double bv = a - x;
    const double av = x + bv;
    const double y = (a - av) + (bv - b);
    Expansion e;
    if (y != 0) e.push_back(y);
    if (x != 0) e.push_back(x);
    return e;
}

// e + b, exactly.
Expansion Grow(const Expansion& e, double b) {
    Expansion h;
    h.reserve(e.size() + 1);
    double q = b;
    for (double ei : e) {
        double s, r;
        TwoSum(q, ei, s, r);
        if (r != 0) h.push_back(r);
        q = s;
    }
    if (q != 0) h.push_back(q);
    return h;
}

// e + f, exactly, in one pass over both merged by magnitude.
Expansion Sum(const Expansion& e, const Expansion& f) {
    if (e.empty()) return f;
    if (f.empty()) return e;
    Expansion g(e.size() + f.size());
    std::merge(e.begin(), e.end(), f.begin(), f.end(), g.begin(),
               [](double x, double y) { return std::fabs(x) < std::fabs(y); });
    Expansion h;
    h.reserve(g.size());
    double big, q;
    TwoSum(g[1], g[0], big, q);
    for (size_t i = 2; i < g.size(); ++i) {
        double r, hh;
        TwoSum(g[i], q, r, hh);
        TwoSum(big, r, big, q);
        if (hh != 0) h.push_back(hh);
    }
    if (q != 0) h.push_back(q);
    if (big != 0) h.push_back(big);
    return h;
}

Expansion Negate(Expansion e) {
    for (double& v : e) v = -v;
    return e;
}

// e * b, exactly.
Expansion Scale(const Expansion& e, double b) {
    Expansion h;
    if (e.empty() || b == 0) return h;
    h.reserve(2 * e.size());
    double q = e[0] * b;
    double r = std::fma(e[0], b, -q);
    if (r != 0) h.push_back(r);
    for (size_t i = 1; i < e.size(); ++i) {
        const double p1 = e[i] * b;
        const double p0 = std::fma(e[i], b, -p1);
        double s;
        TwoSum(q, p0, s, r);
        if (r != 0) h.push_back(r);
        TwoSum(p1, s, q, r);
        if (r != 0) h.push_back(r);
    }
    if (q != 0) h.push_back(q);
    return h;
}

Expansion Product(const Expansion& e, const Expansion& f) {
    Expansion h;
    for (double fi : f) h = Sum(std::move(h), Scale(e, fi));
    return h;
}

// The exact differences a[i] - b[i], all scaled by one power of two that
// brings the largest near 1: the signs tested are homogeneous in them, and
// products of tiny (or huge) differences would otherwise underflow (or
// overflow) where no rounding is allowed.
template <size_t N>
std::array<Expansion, N> ScaledDiffs(const std::array<double, N>& a, const std::array<double, N>& b) {
    std::array<Expansion, N> d;
    double largest = 0;
    for (size_t i = 0; i < N; ++i) {
        d[i] = Diff(a[i], b[i]);
        if (!d[i].empty()) largest = std::max(largest, std::fabs(d[i].back()));
    }
    if (largest == 0 || !std::isfinite(largest)) return d;
    int exponent;
    std::frexp(largest, &exponent);
    for (Expansion& e : d)
        for (double& v : e) v = std::ldexp(v, -exponent);
    return d;
}

// The largest component carries the sign.
int Sign(const Expansion& e) noexcept { return e.empty() ? 0 : (e.back() > 0) - (e.back() < 0); }

}  // namespace

int Orient2dSignExact(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c) noexcept {
    const auto d = ScaledDiffs<4>({a.x, b.y, a.y, b.x}, {c.x, c.y, c.y, c.x});
    return Sign(Sum(Product(d[0], d[1]), Negate(Product(d[2], d[3]))));
}

int NearerArcSignExact(const TFloatPoint& p, const TFloatPoint& r0, const TFloatPoint& r1) noexcept {
    const auto d = ScaledDiffs<4>({p.x, p.y, p.x, p.y}, {r0.x, r0.y, r1.x, r1.y});
    const Expansion &eax = d[0], &eay = d[1], &ebx = d[2], &eby = d[3];
    const Expansion e1 = Product(Sum(Product(ebx, ebx), Product(eby, eby)), eay);
    const Expansion e0 = Product(Sum(Product(eax, eax), Product(eay, eay)), eby);
    return Sign(Sum(e0, Negate(e1)));
}

}  // namespace predicates_detail

using namespace predicates_detail;

int CircleTopBelowSignFiltered(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c,
                               const TFloatPoint& s) noexcept {
    // About a: the centre is (nx, ny) / d and the radius its length; the top
    // lies below s.y exactly when nx^2 < sy (sy d^2 - 2 ny d), the site lying
    // at or above the circle's bottom as every site after a, b and c does.
    const double bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y, sy = s.y - a.y;
    const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    const double nx = cy * b2 - by * c2, ny = bx * c2 - cx * b2, d = 2 * (bx * cy - by * cx);
    const double f = sy * (sy * d * d - 2 * ny * d) - nx * nx;
    const double nxp = std::fabs(cy) * b2 + std::fabs(by) * c2;
    const double nyp = std::fabs(bx) * c2 + std::fabs(cx) * b2;
    const double dp = 2 * (std::fabs(bx * cy) + std::fabs(by * cx));
    // Products of six rounded differences in a dozen operations.
    const double bound = 64 * Eps * (sy * sy * dp * dp + 2 * std::fabs(sy) * nyp * dp + nxp * nxp);
    if (std::fabs(f) > bound && bound > Tiny) return SignOf(f);
    return 0;
}

}  // namespace tarnex
