// Filtered sign tests: a double evaluation with a bound on its rounding
// error, and exact expansion arithmetic (sums of non-overlapping doubles)
// where the double result lies within that bound.
#include "isochrone/tarnex_voronoi_predicates.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <vector>

// The double-double products are fused multiply-adds: compiled for the
// instruction where the processor has it (the same roundings either way).
// Not under ThreadSanitizer: the loader runs the clones' resolver before the
// sanitizer's runtime is set up, and the instrumented resolver crashes.
#if defined(__SANITIZE_THREAD__)
#define TARNEX_FMA_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARNEX_FMA_CLONES
#endif
#endif
#ifndef TARNEX_FMA_CLONES
#define TARNEX_FMA_CLONES __attribute__((target_clones("fma", "default")))
#endif

namespace tarnex {

namespace predicates_detail {

namespace {

// The components of an exact sum, increasing in magnitude, no zeros: in
// place up to 16 of them (as many as the sweep's tests need on ordinary
// coordinates, where lattices send them to the exact evaluation often), on
// the heap beyond.
class Expansion {
public:
    Expansion() noexcept = default;
    Expansion(const Expansion& o) { Append(o); }
    Expansion(Expansion&& o) noexcept : FHeap(std::move(o.FHeap)), FSize(o.FSize) {
        if (FHeap.empty()) std::copy_n(o.FInline.data(), FSize, FInline.data());
        o.FSize = 0;
    }
    Expansion& operator=(const Expansion& o) {
        if (this != &o) {
            FSize = 0;
            Append(o);
        }
        return *this;
    }
    Expansion& operator=(Expansion&& o) noexcept {
        if (this != &o) {
            FHeap = std::move(o.FHeap);
            FSize = o.FSize;
            if (FHeap.empty()) std::copy_n(o.FInline.data(), FSize, FInline.data());
            o.FHeap.clear();
            o.FSize = 0;
        }
        return *this;
    }
    ~Expansion() = default;

    size_t size() const noexcept { return FSize; }
    bool empty() const noexcept { return FSize == 0; }
    double* begin() noexcept { return Data(); }
    double* end() noexcept { return Data() + FSize; }
    const double* begin() const noexcept { return Data(); }
    const double* end() const noexcept { return Data() + FSize; }
    double operator[](size_t i) const noexcept { return Data()[i]; }
    double back() const noexcept { return Data()[FSize - 1]; }
    void push_back(double v) {
        if (FSize == Capacity()) Grow();
        Data()[FSize++] = v;
    }

private:
    static constexpr size_t Inline = 16;
    double* Data() noexcept { return FHeap.empty() ? FInline.data() : FHeap.data(); }
    const double* Data() const noexcept { return FHeap.empty() ? FInline.data() : FHeap.data(); }
    size_t Capacity() const noexcept { return FHeap.empty() ? Inline : FHeap.size(); }
    void Grow() {
        std::vector<double> bigger(2 * Capacity());
        std::copy_n(Data(), FSize, bigger.data());
        FHeap = std::move(bigger);
    }
    void Append(const Expansion& o) {
        for (double v : o) push_back(v);
    }

    std::array<double, Inline> FInline;
    std::vector<double> FHeap;  // in use once not empty
    size_t FSize = 0;
};

[[gnu::always_inline]] inline void TwoSum(double a, double b, double& x, double& y) noexcept {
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

// e + f, exactly, in one pass over both taken in order of magnitude.
Expansion Sum(const Expansion& e, const Expansion& f) {
    if (e.empty()) return f;
    if (f.empty()) return e;
    size_t i = 0, j = 0;
    auto next = [&]() {
        if (j == f.size() || (i < e.size() && std::fabs(e[i]) < std::fabs(f[j]))) return e[i++];
        return f[j++];
    };
    Expansion h;
    const double g0 = next(), g1 = next();
    double big, q;
    TwoSum(g1, g0, big, q);
    while (i < e.size() || j < f.size()) {
        double r, hh;
        TwoSum(next(), q, r, hh);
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
    for (double fi : f) h = Sum(h, Scale(e, fi));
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

// Double-double numbers (hi + lo, about 106 bits): a second evaluation,
// 2^53 times closer than the first, before the exact one. Each operation
// errs by a few units of eps^2 of its operands' size.
struct DD {
    double hi, lo;
};

// The operations are inlined: a call each would cost as much as the
// arithmetic.

[[gnu::always_inline]] inline DD Quick(double hi, double lo) noexcept {
    const double s = hi + lo;
    return {s, lo - (s - hi)};
}

[[gnu::always_inline]] inline DD DiffDD(double a, double b) noexcept {
    double x, y;
    TwoSum(a, -b, x, y);
    return {x, y};
}

[[gnu::always_inline]] inline DD operator+(const DD& a, const DD& b) noexcept {
    double s, e;
    TwoSum(a.hi, b.hi, s, e);
    return Quick(s, e + (a.lo + b.lo));
}

[[gnu::always_inline]] inline DD operator-(const DD& a) noexcept { return {-a.hi, -a.lo}; }
[[gnu::always_inline]] inline DD operator-(const DD& a, const DD& b) noexcept { return a + -b; }

[[gnu::always_inline]] inline DD operator*(const DD& a, const DD& b) noexcept {
    const double p = a.hi * b.hi;
    const double e = std::fma(a.hi, b.hi, -p);
    return Quick(p, e + (a.hi * b.lo + a.lo * b.hi));
}

[[gnu::always_inline]] inline DD Twice(const DD& a) noexcept { return {2 * a.hi, 2 * a.lo}; }

[[gnu::always_inline]] inline DD Div(const DD& n, const DD& d) noexcept {
    const double q1 = n.hi / d.hi;
    const DD r = n - DD{q1, 0} * d;
    return Quick(q1, r.hi / d.hi);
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

namespace {

using U128 = unsigned __int128;

// A signed integer of 256 bits in two's complement, the lowest word first.
struct TInt256 {
    uint64_t W[4];
};

// a b, both below 2^126, negated where negative.
TInt256 WideProduct(U128 a, U128 b, bool negative) noexcept {
    const uint64_t a0 = static_cast<uint64_t>(a), a1 = static_cast<uint64_t>(a >> 64);
    const uint64_t b0 = static_cast<uint64_t>(b), b1 = static_cast<uint64_t>(b >> 64);
    const U128 p00 = U128{a0} * b0, p01 = U128{a0} * b1, p10 = U128{a1} * b0, p11 = U128{a1} * b1;
    const U128 mid = (p00 >> 64) + static_cast<uint64_t>(p01) + static_cast<uint64_t>(p10);
    const U128 high = (mid >> 64) + (p01 >> 64) + (p10 >> 64) + p11;
    TInt256 r{{static_cast<uint64_t>(p00), static_cast<uint64_t>(mid), static_cast<uint64_t>(high),
               static_cast<uint64_t>(high >> 64)}};
    if (negative) {
        uint64_t carry = 1;
        for (uint64_t& w : r.W) {
            w = ~w + carry;
            carry = carry && w == 0;
        }
    }
    return r;
}

TInt256 operator+(const TInt256& a, const TInt256& b) noexcept {
    TInt256 r;
    uint64_t carry = 0;
    for (size_t i = 0; i < 4; ++i) {
        const U128 s = U128{a.W[i]} + b.W[i] + carry;
        r.W[i] = static_cast<uint64_t>(s);
        carry = static_cast<uint64_t>(s >> 64);
    }
    return r;
}

// The in-circle determinant's sign from the differences a - d, b - d and
// c - d (adx, ady, bdx, bdy, cdx, cdy), or 2 where they do not fit: sites
// near each other differ by exact doubles that are integers of a few dozen
// bits times one power of two. Below 2^62 each, the determinant is exact in
// integers: products of two below 2^125, of four below 2^250.
int InCircleSignInteger(const std::array<double, 6>& diff) noexcept {
    // Each as m 2^(field - 1075), m of 53 bits.
    std::array<uint64_t, 6> m{};
    std::array<int, 6> field{};
    int low = std::numeric_limits<int>::max(), high = std::numeric_limits<int>::min();
    for (size_t i = 0; i < 6; ++i) {
        if (diff[i] == 0) continue;
        const uint64_t bits = std::bit_cast<uint64_t>(diff[i]);
        field[i] = static_cast<int>((bits >> 52) & 0x7FF);
        // Subnormal or not finite: not here.
        if (field[i] == 0 || field[i] == 0x7FF) return 2;
        m[i] = (bits & 0x000FFFFFFFFFFFFFull) | (uint64_t{1} << 52);
        low = std::min(low, field[i] - 1075 + std::countr_zero(m[i]));
        high = std::max(high, field[i] - 1022);
    }
    if (high == std::numeric_limits<int>::min()) return 0;
    if (high - low > 62) return 2;
    // In units of 2^low.
    std::array<int64_t, 6> n{};
    for (size_t i = 0; i < 6; ++i) {
        if (m[i] == 0) continue;
        const int shift = field[i] - 1075 - low;
        const uint64_t v = shift >= 0 ? m[i] << shift : m[i] >> -shift;
        n[i] = diff[i] < 0 ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    }
    using I128 = __int128;
    auto cross = [](int64_t x1, int64_t y1, int64_t x2, int64_t y2) { return I128{x1} * y2 - I128{x2} * y1; };
    auto lift = [](int64_t x, int64_t y) { return static_cast<U128>(I128{x} * x + I128{y} * y); };
    auto term = [](U128 l, I128 k) { return WideProduct(l, static_cast<U128>(k < 0 ? -k : k), k < 0); };
    const TInt256 det = term(lift(n[0], n[1]), cross(n[2], n[3], n[4], n[5])) +
                        term(lift(n[2], n[3]), cross(n[4], n[5], n[0], n[1])) +
                        term(lift(n[4], n[5]), cross(n[0], n[1], n[2], n[3]));
    if (det.W[3] >> 63) return -1;
    return (det.W[0] | det.W[1] | det.W[2] | det.W[3]) != 0;
}

}  // namespace

int InCircleSignExact(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c,
                                        const TFloatPoint& d) noexcept {
    // Sites of a lattice meet here at every event (four on one circle, the
    // determinant 0), and so do sites near each other generally: their
    // differences, exact in doubles, are exact integers of a few dozen bits
    // in one unit, whose determinant integers hold.
    {
        std::array<double, 6> diff;
        bool exact = true;
        const double from[6] = {a.x, a.y, b.x, b.y, c.x, c.y}, to[6] = {d.x, d.y, d.x, d.y, d.x, d.y};
        for (size_t i = 0; i < 6; ++i) {
            double e;
            TwoSum(from[i], -to[i], diff[i], e);
            exact = exact && e == 0;
        }
        if (exact) {
            const int sign = InCircleSignInteger(diff);
            if (sign != 2) return sign;
        }
    }
    return InCircleSignExpansion(a, b, c, d);
}

TARNEX_FMA_CLONES int InCircleSignExpansion(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c,
                                            const TFloatPoint& d) noexcept {
    const auto e = ScaledDiffs<6>({a.x, a.y, b.x, b.y, c.x, c.y}, {d.x, d.y, d.x, d.y, d.x, d.y});
    const Expansion &adx = e[0], &ady = e[1], &bdx = e[2], &bdy = e[3], &cdx = e[4], &cdy = e[5];
    auto lift = [](const Expansion& x, const Expansion& y) { return Sum(Product(x, x), Product(y, y)); };
    auto cross = [](const Expansion& x1, const Expansion& y1, const Expansion& x2, const Expansion& y2) {
        return Sum(Product(x1, y2), Negate(Product(x2, y1)));
    };
    const Expansion det = Sum(Sum(Product(lift(adx, ady), cross(bdx, bdy, cdx, cdy)),
                                  Product(lift(bdx, bdy), cross(cdx, cdy, adx, ady))),
                              Product(lift(cdx, cdy), cross(adx, ady, bdx, bdy)));
    return Sign(det);
}

int CircleTopBelowSignExact(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c,
                            const TFloatPoint& s) noexcept {
    const auto e = ScaledDiffs<5>({b.x, b.y, c.x, c.y, s.y}, {a.x, a.y, a.x, a.y, a.y});
    const Expansion &ebx = e[0], &eby = e[1], &ecx = e[2], &ecy = e[3], &esy = e[4];
    const Expansion eb2 = Sum(Product(ebx, ebx), Product(eby, eby));
    const Expansion ec2 = Sum(Product(ecx, ecx), Product(ecy, ecy));
    const Expansion enx = Sum(Product(ecy, eb2), Negate(Product(eby, ec2)));
    const Expansion eny = Sum(Product(ebx, ec2), Negate(Product(ecx, eb2)));
    const Expansion ed = Scale(Sum(Product(ebx, ecy), Negate(Product(eby, ecx))), 2);
    const Expansion inner = Sum(Product(esy, Product(ed, ed)), Negate(Scale(Product(eny, ed), 2)));
    return Sign(Sum(Product(esy, inner), Negate(Product(enx, enx))));
}

}  // namespace predicates_detail

using namespace predicates_detail;

TARNEX_FMA_CLONES int CircleTopBelowSign(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c,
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
    // Again in double-doubles: sites near a row of others (a street's
    // points) give circles whose tops lie close to the next site, closer
    // than the first bound but seldom within rounding.
    const DD ebx = DiffDD(b.x, a.x), eby = DiffDD(b.y, a.y), ecx = DiffDD(c.x, a.x), ecy = DiffDD(c.y, a.y),
             esy = DiffDD(s.y, a.y);
    const DD eb2 = ebx * ebx + eby * eby, ec2 = ecx * ecx + ecy * ecy;
    const DD enx = ecy * eb2 - eby * ec2, eny = ebx * ec2 - ecx * eb2, ed = Twice(ebx * ecy - eby * ecx);
    const DD ef = esy * (esy * ed * ed - Twice(eny * ed)) - enx * enx;
    const double bound2 = 1024 * Eps * Eps * (sy * sy * dp * dp + 2 * std::fabs(sy) * nyp * dp + nxp * nxp);
    if (std::fabs(ef.hi) > 2 * bound2 && bound2 > Tiny) return SignOf(ef.hi);
    return CircleTopBelowSignExact(a, b, c, s);
}

namespace predicates_detail {

TARNEX_FMA_CLONES TFloatPoint CircleCentreDD(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c) noexcept {
    // About a, as in CircleTopBelowSign: (nx, ny) / d. The differences are
    // exact, the products and sums err by units of eps^2 of their terms, so
    // the cancellation of sites nearly on one line or one circle still
    // leaves some fifty bits for the rounding to double.
    const DD ebx = DiffDD(b.x, a.x), eby = DiffDD(b.y, a.y), ecx = DiffDD(c.x, a.x), ecy = DiffDD(c.y, a.y);
    const DD eb2 = ebx * ebx + eby * eby, ec2 = ecx * ecx + ecy * ecy;
    const DD enx = ecy * eb2 - eby * ec2, eny = ebx * ec2 - ecx * eb2, ed = Twice(ebx * ecy - eby * ecx);
    const DD ux = Div(enx, ed), uy = Div(eny, ed);
    const DD x = DD{a.x, 0} + ux, y = DD{a.y, 0} + uy;
    return {x.hi + x.lo, y.hi + y.lo};
}

TARNEX_FMA_CLONES double CircleTopYDD(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c) noexcept {
    const DD ebx = DiffDD(b.x, a.x), eby = DiffDD(b.y, a.y), ecx = DiffDD(c.x, a.x), ecy = DiffDD(c.y, a.y);
    const DD eb2 = ebx * ebx + eby * eby, ec2 = ecx * ecx + ecy * ecy;
    const DD enx = ecy * eb2 - eby * ec2, eny = ebx * ec2 - ecx * eb2, ed = Twice(ebx * ecy - eby * ecx);
    const DD ux = Div(enx, ed), uy = Div(eny, ed);
    // The radius: the root of its square, corrected once (Newton).
    const DD r2 = ux * ux + uy * uy;
    const double s = std::sqrt(r2.hi);
    const DD r = s > 0 ? Quick(s, (r2 - DD{s, 0} * DD{s, 0}).hi / (2 * s)) : DD{0, 0};
    const DD rise = uy.hi >= 0 ? uy + r : Div(ux * ux, r - uy);
    const DD top = DD{a.y, 0} + rise;
    return top.hi + top.lo;
}

}  // namespace predicates_detail

namespace {

// The gap from s (finite, not 0) to its nearer neighbouring double: below a
// power of two the gap is half the one above.
[[gnu::always_inline]] inline double NearerGap(double s) noexcept {
    const uint64_t bits = std::bit_cast<uint64_t>(std::fabs(s));
    const double up = std::bit_cast<double>(bits + 1) - std::fabs(s);
    return (bits & 0x000FFFFFFFFFFFFFull) == 0 ? up / 2 : up;
}

// Whether b - a and c - a are exact in doubles (no rounding error).
[[gnu::always_inline]] inline bool ExactDiffs(const TFloatPoint& a, const TFloatPoint& b,
                                              const TFloatPoint& c) noexcept {
    double r, e[4];
    TwoSum(b.x, -a.x, r, e[0]);
    TwoSum(b.y, -a.y, r, e[1]);
    TwoSum(c.x, -a.x, r, e[2]);
    TwoSum(c.y, -a.y, r, e[3]);
    return (std::fabs(e[0]) + std::fabs(e[1])) + (std::fabs(e[2]) + std::fabs(e[3])) == 0;
}

// The centre about a, (nx, ny) / d in doubles from the differences b - a
// and c - a: the sizes of the terms of nx, ny and d (their bounds), and the
// bounds of the centre's error times |d| (ExD, EyD, see CircleCentre).
struct TCentreTerms {
    double Nxp, Nyp, Dp;
    double ExD(double ux, double ad) const noexcept {
        return (8 * Nxp + 5 * std::fabs(ux) * Dp) * Eps * 1.0625 + 2 * Eps * std::fabs(ux) * ad;
    }
    double EyD(double uy, double ad) const noexcept {
        return (8 * Nyp + 5 * std::fabs(uy) * Dp) * Eps * 1.0625 + 2 * Eps * std::fabs(uy) * ad;
    }
};

[[gnu::always_inline]] inline TCentreTerms CentreTerms(double bx, double by, double cx, double cy, double b2,
                                                       double c2) noexcept {
    return {std::fabs(cy) * b2 + std::fabs(by) * c2, std::fabs(bx) * c2 + std::fabs(cx) * b2,
            2 * (std::fabs(bx * cy) + std::fabs(by * cx))};
}

}  // namespace

TFloatPoint CircleCentre(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c) noexcept {
    // In doubles first, with the error of each step bounded: where the
    // centre about a errs by less than half the gap between doubles at the
    // result, the result lies within about one gap of the true centre, and
    // so at, or next to, the double-double's rounding: the vertices of
    // sites on one circle stay within a unit or two in the last place,
    // well within the distance at which the output joins vertices. Sites
    // nearly on one line, whose centre the doubles cannot place, go to
    // double-doubles.
    //
    // The bounds, first order in eps: the differences err by 1, the
    // squared lengths by 4, nx and ny by 7 of their terms' size (nxp, nyp),
    // d by 4 of dp, the quotient by 1 more; one more each covers the
    // higher orders and the rounding of the bounds themselves.
    const double bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
    const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    const double nx = cy * b2 - by * c2, ny = bx * c2 - cx * b2, d = 2 * (bx * cy - by * cx);
    const TCentreTerms t = CentreTerms(bx, by, cx, cy, b2, c2);
    if (std::fabs(d) > 128 * Eps * t.Dp && std::min({t.Nxp, t.Nyp, t.Dp}) > Tiny) {
        const double ux = nx / d, uy = ny / d;
        const TFloatPoint p{a.x + ux, a.y + uy};
        // The bounds times |d|, so that no division is needed (1 / (|d| - 5
        // eps dp) lies below 1.0625 / |d|).
        const double ad = std::fabs(d);
        const double exd = t.ExD(ux, ad), eyd = t.EyD(uy, ad);
        if (p.x != 0 && p.y != 0 && exd < NearerGap(p.x) / 2 * ad && eyd < NearerGap(p.y) / 2 * ad) return p;
    }
    return CircleCentreDD(a, b, c);
}

double CircleTopY(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c) noexcept {
    const double bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
    const double d = 2 * (bx * cy - by * cx);
    if (d == 0) {
        // On one line, or so near it that the doubles cannot tell.
        const double dd = CircleTopYDD(a, b, c);
        return std::isfinite(dd) ? dd : std::numeric_limits<double>::quiet_NaN();
    }
    const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    // The centre about a, and its distance from a: the radius.
    const double nx = cy * b2 - by * c2, ny = bx * c2 - cx * b2;
    const double ux = nx / d, uy = ny / d;
    // Not hypot, which takes as long again; a square beyond the doubles'
    // range gives a top that is not finite, which the caller replaces.
    const double r = std::sqrt(ux * ux + uy * uy);
    // Below a: uy + r = (r^2 - uy^2) / (r - uy) = ux^2 / (r - uy), a sum
    // of two positive numbers in the denominator.
    const double rise = uy >= 0 ? uy + r : ux * ux / (r - uy);
    const double top = a.y + rise;
    // The queue orders the events by their tops, and a site is tested
    // against the first event only: a top off by more than a gap between
    // doubles (a circle through a close pair and a far site, whose centre
    // about the far one cancels every digit) would hold back the events
    // behind it past their sites. The top stands where a bound on the
    // rise's error lies below the gap.
    const TCentreTerms t = CentreTerms(bx, by, cx, cy, b2, c2);
    const double ad = std::fabs(d);
    if (ad > 128 * Eps * t.Dp && std::isfinite(top) && top != 0) {
        // The centre's error bounds as in CircleCentre, ex and ey times |d|;
        // the rise errs by 3 ex + 2 ey at most (both ways of taking it).
        const double gapd = NearerGap(top) * ad;
        if (3 * t.ExD(ux, ad) + 2 * t.EyD(uy, ad) < gapd) return top;
        // Sites near each other differ by exact doubles, and on a lattice
        // near the coordinates' origin the bound above exceeds the gap at
        // a quarter of the events. For exact differences, to first order in
        // eps with a hundredth more for the rest: the squared lengths err by
        // 2 of their size, nx and ny by 3 of their terms' and 1 of their
        // own, d by 1 of dp and 1 of its own, the quotients as in
        // CircleCentre (all times |d|). The rise r + uy then moves by at
        // most |dux| and 2 |duy| (1 where uy stays below 0), and its
        // evaluation errs by 3 (or 5) of it: about a third of the bound
        // above.
        if (ExactDiffs(a, b, c) && std::min({t.Nxp, t.Nyp, t.Dp}) > Tiny &&
            std::fabs(top) > 0x1p-900) {
            const double edd = (t.Dp + ad) * Eps;
            const double exd =
                ((3 * t.Nxp + std::fabs(nx)) * Eps + std::fabs(ux) * edd) * 1.0625 + Eps * std::fabs(ux) * ad;
            const double eyd =
                ((3 * t.Nyp + std::fabs(ny)) * Eps + std::fabs(uy) * edd) * 1.0625 + Eps * std::fabs(uy) * ad;
            const double moved = exd + (uy >= 0 || eyd > -uy * ad ? 2 : 1) * eyd;
            const double evaluated = (uy >= 0 ? 3 : 5) * Eps * rise * ad;
            if ((moved + evaluated) * 1.01 < gapd) return top;
        }
    }
    const double dd = CircleTopYDD(a, b, c);
    return std::isfinite(dd) ? dd : top;
}

}  // namespace tarnex
