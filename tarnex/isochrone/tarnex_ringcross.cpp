#include "isochrone/tarnex_ringcross.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tarnex {

namespace {

// Sign of the turn a -> b -> c: +1 left, -1 right, 0 when the rounding of
// the products could hide the sign (a bound a few times the classic one for
// this form of the determinant).
int Orientation(const TFloatPoint& a, const TFloatPoint& b, const TFloatPoint& c) {
    const double l = (b.x - a.x) * (c.y - a.y);
    const double r = (b.y - a.y) * (c.x - a.x);
    const double det = l - r;
    const double bound = 1e-15 * (std::fabs(l) + std::fabs(r));
    if (det > bound) return 1;
    if (det < -bound) return -1;
    return 0;
}

// The bits of v at the even positions of the result.
uint64_t Spread(uint32_t v) {
    uint64_t x = v;
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    x = (x | x << 8) & 0x00FF00FF00FF00FFull;
    x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;
    x = (x | x << 2) & 0x3333333333333333ull;
    x = (x | x << 1) & 0x5555555555555555ull;
    return x;
}

struct TSegRef {
    uint32_t ring;
    int32_t k;  // from point k to point k + 1
};

// A segment filed in a cell, with its points, so that the tests of a cell
// read one run of memory.
struct TFiledSeg {
    TFloatPoint a, b;
    TSegRef ref;
};

class TMeetTest {
public:
    explicit TMeetTest(const std::vector<TFloatPointArrayEx2>& rings) : FRings(rings) {}

    // Segment s and t (s != t) meet where they must not.
    bool Meet(const TFiledSeg& s, const TFiledSeg& t) const {
        const TFloatPoint &a = s.a, &b = s.b, &c = t.a, &d = t.b;
        if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
            std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y))
            return false;
        if (s.ref.ring == t.ref.ring) {
            const int32_t m = FRings[s.ref.ring].Last;  // segments in the ring
            const TFiledSeg& lo = s.ref.k < t.ref.k ? s : t;
            const TFiledSeg& hi = s.ref.k < t.ref.k ? t : s;
            // Neighbours share one point; they must not run back over each other.
            if (hi.ref.k == lo.ref.k + 1) return Overlap(hi.a, lo.a, hi.b);
            if (lo.ref.k == 0 && hi.ref.k == m - 1) return Overlap(lo.a, lo.b, hi.a);
        }
        const int o1 = Orientation(a, b, c), o2 = Orientation(a, b, d);
        if (o1 * o2 > 0) return false;
        const int o3 = Orientation(c, d, a), o4 = Orientation(c, d, b);
        if (o3 * o4 > 0) return false;
        return true;
    }

private:
    // Segments shared -> u and shared -> v lie on one line on the same side.
    static bool Overlap(const TFloatPoint& shared, const TFloatPoint& u, const TFloatPoint& v) {
        if (Orientation(shared, u, v) != 0) return false;
        return (u.x - shared.x) * (v.x - shared.x) + (u.y - shared.y) * (v.y - shared.y) >= 0;
    }

    const std::vector<TFloatPointArrayEx2>& FRings;
};

}  // namespace

bool RingsMeet(const std::vector<TFloatPointArrayEx2>& rings) {
    size_t n = 0;
    double total = 0;
    double xmin = INFINITY, ymin = INFINITY, xmax = -INFINITY, ymax = -INFINITY;
    for (const TFloatPointArrayEx2& ring : rings) {
        if (ring.Last < 3 || ring.Pnt[0] != ring.Pnt[static_cast<size_t>(ring.Last)]) return true;
        for (int32_t k = 0; k < ring.Last; ++k) {
            const TFloatPoint& a = ring.Pnt[static_cast<size_t>(k)];
            const TFloatPoint& b = ring.Pnt[static_cast<size_t>(k) + 1];
            if (a == b || !std::isfinite(a.x) || !std::isfinite(a.y)) return true;
            total += std::fabs(b.x - a.x) + std::fabs(b.y - a.y);
            xmin = std::min(xmin, a.x), xmax = std::max(xmax, a.x);
            ymin = std::min(ymin, a.y), ymax = std::max(ymax, a.y);
        }
        n += static_cast<size_t>(ring.Last);
    }
    if (n == 0) return false;
    if (n > UINT32_MAX / 8) return true;
    const double W = xmax - xmin, H = ymax - ymin;
    // Cells about twice a typical segment long (the median of a sample), so
    // a cell holds a few segments; large enough that long segments (along
    // the frame) fill no more cells than a few times the number of segments.
    std::vector<double> sample;
    const size_t stride = std::max<size_t>(1, n / 1024);
    for (const TFloatPointArrayEx2& ring : rings)
        for (int32_t k = 0; k < ring.Last; k += static_cast<int32_t>(stride)) {
            const TFloatPoint& a = ring.Pnt[static_cast<size_t>(k)];
            const TFloatPoint& b = ring.Pnt[static_cast<size_t>(k) + 1];
            sample.push_back(std::fabs(b.x - a.x) + std::fabs(b.y - a.y));
        }
    std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(sample.size() / 2), sample.end());
    const double cell =
        std::max({2 * sample[sample.size() / 2], total / (6.0 * static_cast<double>(n)), (W + H) / 1048576.0});
    if (!(cell > 0)) return true;
    // A margin far above the rounding of the cell arithmetic: a point two
    // segments share lies in a cell both are filed in.
    const double margin =
        1e-9 * (W + H) + 1e-14 * (std::fabs(xmin) + std::fabs(xmax) + std::fabs(ymin) + std::fabs(ymax));
    const int64_t cols = static_cast<int64_t>((W + 2 * margin) / cell) + 2;
    // Truncation is the floor here: what it rounds up (-1 < t < 0) goes to
    // the first cell either way.
    const double inv = 1 / cell;
    auto col = [&](double x) { return std::clamp(static_cast<int64_t>((x - xmin) * inv), int64_t{0}, cols - 1); };
    auto row = [&](double y) { return std::max(int64_t{0}, static_cast<int64_t>((y - ymin) * inv)); };
    // Cells are grouped by the low bits of their Z-order number (a counting
    // sort): neighbouring cells stay near in memory, as a ring passes them,
    // and cells that share a bucket only add pairs to test.
    size_t buckets = 1;
    while (buckets < 2 * n) buckets *= 2;
    // Calls visit(bucket) for every cell segment a-b is filed in.
    auto forCells = [&](const TFloatPoint& a, const TFloatPoint& b, auto&& visit) {
        ForSegmentCells(a, b, xmin, cell, margin, col, row, [&](int64_t c, int64_t r) {
            visit(static_cast<size_t>(Spread(static_cast<uint32_t>(c)) | Spread(static_cast<uint32_t>(r)) << 1) &
                  (buckets - 1));
        });
    };
    std::vector<uint32_t> start(buckets + 1, 0);
    for (const TFloatPointArrayEx2& ring : rings)
        for (int32_t k = 0; k < ring.Last; ++k)
            forCells(ring.Pnt[static_cast<size_t>(k)], ring.Pnt[static_cast<size_t>(k) + 1],
                     [&](size_t b) { ++start[b + 1]; });
    for (size_t b = 1; b <= buckets; ++b) start[b] += start[b - 1];
    std::vector<TFiledSeg> grouped(start[buckets]);
    {
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (uint32_t r = 0; r < rings.size(); ++r)
            for (int32_t k = 0; k < rings[r].Last; ++k) {
                const TFiledSeg f{rings[r].Pnt[static_cast<size_t>(k)], rings[r].Pnt[static_cast<size_t>(k) + 1], {r, k}};
                forCells(f.a, f.b, [&](size_t b) { grouped[fill[b]++] = f; });
            }
    }
    const TMeetTest test(rings);
    for (size_t b = 0; b < buckets; ++b)
        for (uint32_t p = start[b]; p < start[b + 1]; ++p)
            for (uint32_t q = p + 1; q < start[b + 1]; ++q) {
                const TFiledSeg &s = grouped[p], &t = grouped[q];
                if ((s.ref.ring != t.ref.ring || s.ref.k != t.ref.k) && test.Meet(s, t)) return true;
            }
    return false;
}

}  // namespace tarnex
