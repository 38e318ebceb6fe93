// The filters' bounds are those of the classic adaptive predicates: the
// rounded determinant is off by less than the bound times its permanent,
// provided no step overflows or falls to subnormal numbers. Differences of
// coordinates are kept well inside the range where that holds; anything
// outside it goes to the exact test.
#include "delaunay_predicates.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace alphashape {

namespace {

using boost::multiprecision::cpp_int;

constexpr double Eps = 0x1p-53;
constexpr double OrientBound = (3 + 16 * Eps) * Eps;
constexpr double InCircleBound = (10 + 96 * Eps) * Eps;

// A difference the filter of a product of `degree` differences may use: zero,
// or far from underflow and overflow.
inline bool Safe(double d, double lo, double hi) {
    const double a = std::fabs(d);
    return a == 0 || (a >= lo && a <= hi);
}

// A double as m * 2^e with m odd (or 0).
struct Scaled {
    int64_t m = 0;
    int e = INT_MAX;
};

Scaled ScaledOf(double v) {
    Scaled s;
    if (v == 0) return s;
    int e = 0;
    const double f = std::frexp(v, &e);
    int64_t m = static_cast<int64_t>(std::ldexp(f, 53));
    e -= 53;
    const int tz = __builtin_ctzll(static_cast<uint64_t>(m < 0 ? -m : m));
    s.m = m >> tz;  // exact: the low tz bits are zero
    s.e = e + tz;
    return s;
}

// The coordinates as integers over one power of two; small is set when every
// one fits below 2^limit, so the caller may use 128-bit arithmetic.
template <int N>
struct Integers {
    int64_t small[N];
    cpp_int big[N];
    bool fits = true;

    Integers(const double (&v)[N], int limit) {
        Scaled s[N];
        int emin = INT_MAX;
        for (int i = 0; i < N; ++i) {
            s[i] = ScaledOf(v[i]);
            emin = std::min(emin, s[i].e);
        }
        for (int i = 0; i < N; ++i) {
            if (s[i].m == 0) {
                small[i] = 0;
                continue;
            }
            const int shift = s[i].e - emin;
            const int bits = 64 - __builtin_clzll(static_cast<uint64_t>(s[i].m < 0 ? -s[i].m : s[i].m));
            if (bits + shift >= limit) {
                fits = false;
                break;
            }
            small[i] = s[i].m * (int64_t{1} << shift);
        }
        if (!fits)
            for (int i = 0; i < N; ++i) big[i] = s[i].m == 0 ? cpp_int(0) : cpp_int(s[i].m) << (s[i].e - emin);
    }
};

template <class T>
int SignOf(const T& v) {
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

template <class T>
int OrientOf(const T& ax, const T& ay, const T& bx, const T& by, const T& cx, const T& cy) {
    const T l = (ax - cx) * (by - cy);
    const T r = (ay - cy) * (bx - cx);
    return SignOf(T(l - r));
}

template <class T>
int InCircleOf(const T& ax, const T& ay, const T& bx, const T& by, const T& cx, const T& cy, const T& dx,
               const T& dy) {
    const T adx = ax - dx, ady = ay - dy, bdx = bx - dx, bdy = by - dy, cdx = cx - dx, cdy = cy - dy;
    const T alift = adx * adx + ady * ady;
    const T blift = bdx * bdx + bdy * bdy;
    const T clift = cdx * cdx + cdy * cdy;
    const T det = alift * (bdx * cdy - cdx * bdy) + blift * (cdx * ady - adx * cdy) + clift * (adx * bdy - bdx * ady);
    return SignOf(det);
}

int OrientExact(double ax, double ay, double bx, double by, double cx, double cy) {
    const double v[6] = {ax, ay, bx, by, cx, cy};
    // Below 2^61 every difference, product and their difference fit 128 bits.
    Integers<6> q(v, 61);
    if (q.fits) {
        using I = __int128;
        return OrientOf<I>(q.small[0], q.small[1], q.small[2], q.small[3], q.small[4], q.small[5]);
    }
    return OrientOf<cpp_int>(q.big[0], q.big[1], q.big[2], q.big[3], q.big[4], q.big[5]);
}

int InCircleExact(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
    const double v[8] = {ax, ay, bx, by, cx, cy, dx, dy};
    // Below 2^29 the determinant stays below 2^124.
    Integers<8> q(v, 29);
    if (q.fits) {
        using I = __int128;
        return InCircleOf<I>(q.small[0], q.small[1], q.small[2], q.small[3], q.small[4], q.small[5], q.small[6],
                             q.small[7]);
    }
    return InCircleOf<cpp_int>(q.big[0], q.big[1], q.big[2], q.big[3], q.big[4], q.big[5], q.big[6], q.big[7]);
}

}  // namespace

int Orient(double ax, double ay, double bx, double by, double cx, double cy) {
    const double acx = ax - cx, bcx = bx - cx, acy = ay - cy, bcy = by - cy;
    constexpr double lo = 0x1p-500, hi = 0x1p500;
    if (Safe(acx, lo, hi) && Safe(bcx, lo, hi) && Safe(acy, lo, hi) && Safe(bcy, lo, hi)) {
        const double l = acx * bcy, r = acy * bcx;
        const double det = l - r;
        const double bound = OrientBound * (std::fabs(l) + std::fabs(r));
        if (det > bound) return 1;
        if (-det > bound) return -1;
    }
    return OrientExact(ax, ay, bx, by, cx, cy);
}

int InCircle(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
    const double adx = ax - dx, bdx = bx - dx, cdx = cx - dx;
    const double ady = ay - dy, bdy = by - dy, cdy = cy - dy;
    constexpr double lo = 0x1p-240, hi = 0x1p240;
    if (Safe(adx, lo, hi) && Safe(bdx, lo, hi) && Safe(cdx, lo, hi) && Safe(ady, lo, hi) && Safe(bdy, lo, hi) &&
        Safe(cdy, lo, hi)) {
        const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
        const double cdxady = cdx * ady, adxcdy = adx * cdy;
        const double adxbdy = adx * bdy, bdxady = bdx * ady;
        const double alift = adx * adx + ady * ady;
        const double blift = bdx * bdx + bdy * bdy;
        const double clift = cdx * cdx + cdy * cdy;
        const double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
        const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                                 (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                                 (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
        const double bound = InCircleBound * permanent;
        if (det > bound) return 1;
        if (-det > bound) return -1;
    }
    return InCircleExact(ax, ay, bx, by, cx, cy, dx, dy);
}

int InCirclePerturbed(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
    const int exact = InCircle(ax, ay, bx, by, cx, cy, dx, dy);
    if (exact != 0) return exact;
    // The in-circle determinant is linear in each lift; raising point i's
    // adds its cofactor, the turn of the other three (signed by its row).
    // The earliest point whose cofactor is not 0 decides.
    struct Row {
        double x, y;
        int cofactor;
    };
    Row rows[4] = {{ax, ay, Orient(bx, by, cx, cy, dx, dy)},
                   {bx, by, -Orient(ax, ay, cx, cy, dx, dy)},
                   {cx, cy, Orient(ax, ay, bx, by, dx, dy)},
                   {dx, dy, -Orient(ax, ay, bx, by, cx, cy)}};
    std::sort(rows, rows + 4, [](const Row& p, const Row& q) { return p.x < q.x || (p.x == q.x && p.y < q.y); });
    for (const Row& r : rows)
        if (r.cofactor != 0) return r.cofactor;
    return 0;
}

}  // namespace alphashape
