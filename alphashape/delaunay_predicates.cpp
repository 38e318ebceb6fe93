// The exact side of the predicates: the coordinates as integers over one
// power of two, in 128 bits when they are small enough, else unbounded.
#include "delaunay_predicates.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace alphashape {

namespace {

using boost::multiprecision::cpp_int;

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
            for (int i = 0; i < N; ++i)
                if (s[i].m != 0) {
                    big[i] = s[i].m;
                    big[i] <<= static_cast<unsigned>(s[i].e - emin);
                }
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

}  // namespace

namespace detail {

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

int InCircleTie(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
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

}  // namespace detail

}  // namespace alphashape
