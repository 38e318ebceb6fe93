// A sweep from a seed triangle outwards: the points are added in the order of
// their distance from the seed's circumcentre, each joined to the hull edges
// it sees, then edges are flipped until every one is locally Delaunay. The
// hull is a linked ring of points, found by a hash of the angle about the
// centre. The order only makes the work short: a point that the rounded
// distances let fall inside the hull is put into the triangle that holds it,
// so the result does not depend on the rounding. Points on one circle are
// told apart by a symbolic perturbation that depends on the points alone:
// the triangulation is one and the same whatever the order of the points,
// and triangles away from other points do not change with them.
#include "delaunay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "delaunay_predicates.h"

namespace alphashape {

namespace {

inline int32_t Next(int32_t h) { return h % 3 == 2 ? h - 2 : h + 1; }
inline int32_t Prev(int32_t h) { return h % 3 == 0 ? h + 2 : h - 1; }

class Sweep {
public:
    Sweep(const double* xy, int32_t n) : xy_(xy), n_(n) {}

    bool Run(std::vector<int32_t>& triangles, std::vector<int32_t>* first);

private:
    double X(int32_t i) const { return xy_[2 * static_cast<size_t>(i)]; }
    double Y(int32_t i) const { return xy_[2 * static_cast<size_t>(i) + 1]; }
    int Turn(int32_t a, int32_t b, int32_t c) const { return Orient(X(a), Y(a), X(b), Y(b), X(c), Y(c)); }

    bool Seed(int32_t& i0, int32_t& i1, int32_t& i2) const;
    int32_t HashKey(int32_t p) const;
    void Hash(int32_t p) { hash_[static_cast<size_t>(HashKey(p))] = p; }
    bool Insert(int32_t p);
    bool InsertInside(int32_t p, int32_t near);
    int32_t Locate(int32_t p, int32_t t) const;
    void Split(int32_t t, int32_t p);
    void SplitEdge(int32_t h, int32_t p);
    int32_t AddTriangle(int32_t a, int32_t b, int32_t c);
    void SetTriangle(int32_t t, int32_t a, int32_t b, int32_t c);
    void Link(int32_t a, int32_t b);
    void Legalize();

    const double* xy_;  // the caller's points, then local_
    int32_t n_;
    std::vector<double> local_;  // the distinct points in the order they are added
    // Middle of the bounding box and the larger half extent: distances and
    // angles are taken in these units so that they neither overflow nor
    // underflow.
    double mx_ = 0, my_ = 0, w_ = 1;
    double cx_ = 0, cy_ = 0;  // the centre of the sweep

    std::vector<int32_t> tri_;   // corners, three per triangle
    int32_t count_ = 0;          // of tri_ in use
    std::vector<int32_t> half_;  // per half-edge (tri_ slot, from it to the next corner), the twin; -1 on the hull
    std::vector<int32_t> hullNext_, hullPrev_, hullTri_;  // per hull point: ring links, its hull half-edge
    std::vector<int32_t> hash_;
    std::vector<int32_t> stack_;  // half-edges to check, each opposite the point being added
};

bool Sweep::Seed(int32_t& i0, int32_t& i1, int32_t& i2) const {
    double best = INFINITY;
    i0 = 0;
    for (int32_t i = 0; i < n_; ++i) {
        const double dx = (X(i) - mx_) / w_, dy = (Y(i) - my_) / w_;
        const double d = dx * dx + dy * dy;
        if (d < best) best = d, i0 = i;
    }
    i1 = -1;
    best = INFINITY;
    for (int32_t i = 0; i < n_; ++i) {
        if (X(i) == X(i0) && Y(i) == Y(i0)) continue;
        const double dx = (X(i) - X(i0)) / w_, dy = (Y(i) - Y(i0)) / w_;
        const double d = dx * dx + dy * dy;
        if (i1 < 0 || d < best) best = d, i1 = i;
    }
    if (i1 < 0) return false;
    // The third corner makes the smallest circle with the first two; a
    // corner whose circle the doubles cannot size is taken only when no
    // other will do.
    i2 = -1;
    best = INFINITY;
    const double bx = (X(i1) - X(i0)) / w_, by = (Y(i1) - Y(i0)) / w_;
    for (int32_t i = 0; i < n_; ++i) {
        if (Turn(i0, i1, i) == 0) continue;
        const double ex = (X(i) - X(i0)) / w_, ey = (Y(i) - Y(i0)) / w_;
        const double bl = bx * bx + by * by, cl = ex * ex + ey * ey;
        const double d = 0.5 / (bx * ey - by * ex);
        const double x = (ey * bl - by * cl) * d, y = (bx * cl - ex * bl) * d;
        const double r = x * x + y * y;
        if (i2 < 0 || r < best) best = r, i2 = i;
    }
    return i2 >= 0;
}

int32_t Sweep::HashKey(int32_t p) const {
    const double dx = X(p) - cx_, dy = Y(p) - cy_;
    // A pseudo-angle: rises with the angle, from 0 to 1; it needs no scale.
    const double q = dx / (std::fabs(dx) + std::fabs(dy));
    const double a = (dy > 0 ? 3 - q : 1 + q) / 4;
    const int32_t size = static_cast<int32_t>(hash_.size());
    if (!(a >= 0 && a < 1)) return 0;
    return std::min(static_cast<int32_t>(a * size), size - 1);
}

// Room for every triangle is made before the sweep: m points make at most
// 2m - 5.
inline int32_t Sweep::AddTriangle(int32_t a, int32_t b, int32_t c) {
    const int32_t t = count_;
    count_ += 3;
    tri_[static_cast<size_t>(t)] = a;
    tri_[static_cast<size_t>(t) + 1] = b;
    tri_[static_cast<size_t>(t) + 2] = c;
    return t;
}

void Sweep::SetTriangle(int32_t t, int32_t a, int32_t b, int32_t c) {
    tri_[static_cast<size_t>(t)] = a;
    tri_[static_cast<size_t>(t) + 1] = b;
    tri_[static_cast<size_t>(t) + 2] = c;
}

// Makes a and b twins; a half-edge without a twin is a hull edge, so its
// start point's hull half-edge becomes a.
void Sweep::Link(int32_t a, int32_t b) {
    half_[static_cast<size_t>(a)] = b;
    if (b >= 0)
        half_[static_cast<size_t>(b)] = a;
    else
        hullTri_[static_cast<size_t>(tri_[static_cast<size_t>(a)])] = a;
}

// Flips the edges on the stack that are not locally Delaunay. Each is
// opposite the point just added, and so are the two a flip leaves to check.
void Sweep::Legalize() {
    while (!stack_.empty()) {
        const int32_t a = stack_.back();
        stack_.pop_back();
        const int32_t b = half_[static_cast<size_t>(a)];
        if (b < 0) continue;
        const int32_t P = tri_[static_cast<size_t>(a)], Q = tri_[static_cast<size_t>(Next(a))];
        const int32_t R = tri_[static_cast<size_t>(Prev(a))], S = tri_[static_cast<size_t>(Prev(b))];
        if (InCirclePerturbed(X(P), Y(P), X(Q), Y(Q), X(R), Y(R), X(S), Y(S)) <= 0) continue;
        // S inside the circle of P, Q, R: the quad P S Q R is strictly
        // convex, and R S replaces P Q.
        const int32_t qr = half_[static_cast<size_t>(Next(a))], rp = half_[static_cast<size_t>(Prev(a))];
        const int32_t ps = half_[static_cast<size_t>(Next(b))], sq = half_[static_cast<size_t>(Prev(b))];
        const int32_t ta = a - a % 3, tb = b - b % 3;
        SetTriangle(ta, S, Q, R);
        SetTriangle(tb, R, P, S);
        Link(ta, sq);
        Link(ta + 1, qr);
        Link(ta + 2, tb + 2);
        Link(tb, rp);
        Link(tb + 1, ps);
        stack_.push_back(ta);
        stack_.push_back(tb + 1);
    }
}

// The triangle that holds p (inside or on a side), walking from triangle t
// towards it; -1 when none does.
int32_t Sweep::Locate(int32_t p, int32_t t) const {
    const size_t limit = static_cast<size_t>(count_) + 16;
    for (size_t step = 0; step < limit; ++step) {
        bool moved = false;
        for (int32_t j = 0; j < 3 && !moved; ++j) {
            // A turning first side keeps a walk from circling.
            const int32_t h = t + static_cast<int32_t>((static_cast<size_t>(j) + step) % 3);
            if (Turn(tri_[static_cast<size_t>(h)], tri_[static_cast<size_t>(Next(h))], p) < 0) {
                const int32_t across = half_[static_cast<size_t>(h)];
                if (across < 0) break;
                t = across - across % 3;
                moved = true;
            }
        }
        if (!moved) {
            bool inside = true;
            for (int32_t h = t; h < t + 3 && inside; ++h)
                inside = Turn(tri_[static_cast<size_t>(h)], tri_[static_cast<size_t>(Next(h))], p) >= 0;
            if (inside) return t;
            break;
        }
    }
    for (size_t s = 0; s < static_cast<size_t>(count_); s += 3) {
        const int32_t u = static_cast<int32_t>(s);
        bool inside = true;
        for (int32_t h = u; h < u + 3 && inside; ++h)
            inside = Turn(tri_[static_cast<size_t>(h)], tri_[static_cast<size_t>(Next(h))], p) >= 0;
        if (inside) return u;
    }
    return -1;
}

// p strictly inside triangle t: three triangles about it.
void Sweep::Split(int32_t t, int32_t p) {
    const int32_t A = tri_[static_cast<size_t>(t)], B = tri_[static_cast<size_t>(t) + 1],
                  C = tri_[static_cast<size_t>(t) + 2];
    const int32_t oab = half_[static_cast<size_t>(t)], obc = half_[static_cast<size_t>(t) + 1],
                  oca = half_[static_cast<size_t>(t) + 2];
    SetTriangle(t, A, B, p);
    const int32_t u = AddTriangle(B, C, p);
    const int32_t v = AddTriangle(C, A, p);
    Link(t, oab);
    Link(u, obc);
    Link(v, oca);
    Link(t + 1, u + 2);
    Link(u + 1, v + 2);
    Link(v + 1, t + 2);
    stack_.insert(stack_.end(), {t, u, v});
    Legalize();
}

// p inside the side h (from A to B) of its triangle: that triangle, and the
// one across unless h is on the hull, are halved at p.
void Sweep::SplitEdge(int32_t h, int32_t p) {
    const int32_t t = h - h % 3;
    const int32_t A = tri_[static_cast<size_t>(h)], B = tri_[static_cast<size_t>(Next(h))],
                  C = tri_[static_cast<size_t>(Prev(h))];
    const int32_t obc = half_[static_cast<size_t>(Next(h))], oca = half_[static_cast<size_t>(Prev(h))];
    const int32_t g = half_[static_cast<size_t>(h)];
    int32_t D = -1, oad = -1, odb = -1;
    if (g >= 0) {
        D = tri_[static_cast<size_t>(Prev(g))];
        oad = half_[static_cast<size_t>(Next(g))];
        odb = half_[static_cast<size_t>(Prev(g))];
    }
    SetTriangle(t, A, p, C);
    const int32_t u = AddTriangle(p, B, C);
    Link(t + 2, oca);
    Link(u + 1, obc);
    Link(u + 2, t + 1);
    if (g >= 0) {
        const int32_t s = g - g % 3;
        SetTriangle(s, B, p, D);
        const int32_t w = AddTriangle(p, A, D);
        Link(s, u);
        Link(s + 2, odb);
        Link(w, t);
        Link(w + 1, oad);
        Link(w + 2, s + 1);
        stack_.insert(stack_.end(), {t + 2, u + 1, s + 2, w + 1});
    } else {
        Link(t, -1);
        Link(u, -1);
        hullNext_[static_cast<size_t>(A)] = p;
        hullPrev_[static_cast<size_t>(p)] = A;
        hullNext_[static_cast<size_t>(p)] = B;
        hullPrev_[static_cast<size_t>(B)] = p;
        Hash(p);
        stack_.insert(stack_.end(), {t + 2, u + 1});
    }
    Legalize();
}

bool Sweep::InsertInside(int32_t p, int32_t near) {
    const int32_t start = hullTri_[static_cast<size_t>(near)];
    const int32_t t = Locate(p, start - start % 3);
    if (t < 0) return false;
    for (int32_t h = t; h < t + 3; ++h)
        if (Turn(tri_[static_cast<size_t>(h)], tri_[static_cast<size_t>(Next(h))], p) == 0) {
            SplitEdge(h, p);
            return true;
        }
    Split(t, p);
    return true;
}

bool Sweep::Insert(int32_t p) {
    const int32_t size = static_cast<int32_t>(hash_.size());
    const int32_t key = HashKey(p);
    int32_t start = -1;
    for (int32_t j = 0; j < size; ++j) {
        const int32_t s = hash_[static_cast<size_t>((key + j) % size)];
        if (s >= 0 && hullNext_[static_cast<size_t>(s)] != s) {
            start = s;
            break;
        }
    }
    if (start < 0) return false;
    start = hullPrev_[static_cast<size_t>(start)];
    // A hull edge p lies strictly outside of.
    int32_t e = start;
    while (Turn(e, hullNext_[static_cast<size_t>(e)], p) >= 0) {
        e = hullNext_[static_cast<size_t>(e)];
        if (e == start) return InsertInside(p, start);
    }
    int32_t n = hullNext_[static_cast<size_t>(e)];
    {
        const int32_t old = hullTri_[static_cast<size_t>(e)];
        const int32_t t = AddTriangle(e, p, n);
        Link(t, -1);
        Link(t + 1, -1);
        Link(t + 2, old);
        stack_.push_back(t + 2);
        Legalize();
    }
    // The edges further on that p sees.
    for (;;) {
        const int32_t q = hullNext_[static_cast<size_t>(n)];
        if (Turn(n, q, p) >= 0) break;
        const int32_t old = hullTri_[static_cast<size_t>(n)];
        const int32_t t = AddTriangle(n, p, q);
        Link(t, hullTri_[static_cast<size_t>(p)]);
        Link(t + 1, -1);
        Link(t + 2, old);
        hullNext_[static_cast<size_t>(n)] = n;  // off the hull
        stack_.push_back(t + 2);
        Legalize();
        n = q;
    }
    // And those before.
    for (;;) {
        const int32_t q = hullPrev_[static_cast<size_t>(e)];
        if (Turn(q, e, p) >= 0) break;
        const int32_t old = hullTri_[static_cast<size_t>(q)];
        const int32_t t = AddTriangle(q, p, e);
        Link(t + 1, hullTri_[static_cast<size_t>(e)]);
        Link(t, -1);
        Link(t + 2, old);
        hullNext_[static_cast<size_t>(e)] = e;
        stack_.push_back(t + 2);
        Legalize();
        e = q;
    }
    hullNext_[static_cast<size_t>(e)] = p;
    hullPrev_[static_cast<size_t>(p)] = e;
    hullNext_[static_cast<size_t>(p)] = n;
    hullPrev_[static_cast<size_t>(n)] = p;
    Hash(p);
    Hash(e);
    return true;
}

bool Sweep::Run(std::vector<int32_t>& triangles, std::vector<int32_t>* first) {
    triangles.clear();
    if (first) first->assign(static_cast<size_t>(std::max(n_, 0)), 0);
    if (n_ < 0) return false;
    double minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
    for (int32_t i = 0; i < n_; ++i) {
        const double x = X(i), y = Y(i);
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        minx = std::min(minx, x), maxx = std::max(maxx, x);
        miny = std::min(miny, y), maxy = std::max(maxy, y);
    }
    if (n_ == 0) return true;
    mx_ = minx / 2 + maxx / 2;
    my_ = miny / 2 + maxy / 2;
    w_ = std::max(maxx / 2 - minx / 2, maxy / 2 - miny / 2);
    if (!(w_ > 0)) w_ = 1;

    int32_t i0 = -1, i1 = -1, i2 = -1;
    const bool seeded = n_ >= 3 && Seed(i0, i1, i2);
    cx_ = mx_, cy_ = my_;
    if (seeded) {
        if (Turn(i0, i1, i2) < 0) std::swap(i1, i2);
        // The seed's circumcentre, when the doubles place it near the points.
        const double bx = (X(i1) - X(i0)) / w_, by = (Y(i1) - Y(i0)) / w_;
        const double ex = (X(i2) - X(i0)) / w_, ey = (Y(i2) - Y(i0)) / w_;
        const double bl = bx * bx + by * by, cl = ex * ex + ey * ey;
        const double d = 0.5 / (bx * ey - by * ex);
        const double x = (ey * bl - by * cl) * d, y = (bx * cl - ex * bl) * d;
        if (std::isfinite(x) && std::isfinite(y) && std::fabs(x) < 1e3 && std::fabs(y) < 1e3) {
            cx_ = X(i0) + x * w_;
            cy_ = Y(i0) + y * w_;
        } else {
            cx_ = X(i0) / 3 + X(i1) / 3 + X(i2) / 3;
            cy_ = Y(i0) / 3 + Y(i1) / 3 + Y(i2) / 3;
        }
    }

    // The points by distance from the centre; equal points come together,
    // the first of them first.
    struct Key {
        double d;
        int32_t i;
    };
    std::vector<Key> order(static_cast<size_t>(n_));
    for (int32_t i = 0; i < n_; ++i) {
        const double dx = (X(i) - cx_) / w_, dy = (Y(i) - cy_) / w_;
        order[static_cast<size_t>(i)] = {dx * dx + dy * dy, i};
    }
    std::sort(order.begin(), order.end(), [this](const Key& a, const Key& b) {
        if (a.d != b.d) return a.d < b.d;
        if (X(a.i) != X(b.i)) return X(a.i) < X(b.i);
        if (Y(a.i) != Y(b.i)) return Y(a.i) < Y(b.i);
        return a.i < b.i;
    });
    // From here on the distinct points are numbered in the order they are
    // added, with their coordinates in that order: a point's neighbours then
    // lie near it in memory. Equal points sit together in the order; the
    // first of them stands for all.
    const double seedXY[3][2] = {{X(i0 < 0 ? 0 : i0), Y(i0 < 0 ? 0 : i0)},
                                 {X(i1 < 0 ? 0 : i1), Y(i1 < 0 ? 0 : i1)},
                                 {X(i2 < 0 ? 0 : i2), Y(i2 < 0 ? 0 : i2)}};
    local_.resize(2 * order.size());
    std::vector<int32_t> points(order.size());
    int32_t m = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const int32_t i = order[k].i;
        const double x = X(i), y = Y(i);
        if (m == 0 || x != local_[2 * static_cast<size_t>(m) - 2] || y != local_[2 * static_cast<size_t>(m) - 1]) {
            local_[2 * static_cast<size_t>(m)] = x;
            local_[2 * static_cast<size_t>(m) + 1] = y;
            points[static_cast<size_t>(m)] = i;
            ++m;
        }
        if (first) (*first)[static_cast<size_t>(i)] = points[static_cast<size_t>(m) - 1];
    }
    points.resize(static_cast<size_t>(m));
    std::vector<Key>().swap(order);
    if (!seeded) return true;
    xy_ = local_.data();
    int32_t seeds[3] = {-1, -1, -1};
    for (int32_t k = 0; k < m; ++k)
        for (int j = 0; j < 3; ++j)
            if (seeds[j] < 0 && X(k) == seedXY[j][0] && Y(k) == seedXY[j][1]) seeds[j] = k;
    i0 = seeds[0], i1 = seeds[1], i2 = seeds[2];
    if (i0 < 0 || i1 < 0 || i2 < 0) return false;

    hullNext_.assign(static_cast<size_t>(m), -1);
    hullPrev_.assign(static_cast<size_t>(m), -1);
    hullTri_.assign(static_cast<size_t>(m), -1);
    const size_t most = 2 * points.size() - 5;
    tri_.resize(3 * most);
    half_.resize(3 * most);
    hash_.assign(static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(points.size())))), -1);

    AddTriangle(i0, i1, i2);
    Link(0, -1);
    Link(1, -1);
    Link(2, -1);
    hullNext_[static_cast<size_t>(i0)] = hullPrev_[static_cast<size_t>(i2)] = i1;
    hullNext_[static_cast<size_t>(i1)] = hullPrev_[static_cast<size_t>(i0)] = i2;
    hullNext_[static_cast<size_t>(i2)] = hullPrev_[static_cast<size_t>(i1)] = i0;
    Hash(i0);
    Hash(i1);
    Hash(i2);
    for (int32_t p = 0; p < m; ++p) {
        if (p == i0 || p == i1 || p == i2) continue;
        if (!Insert(p)) return false;
    }
    tri_.resize(static_cast<size_t>(count_));
    for (int32_t& v : tri_) v = points[static_cast<size_t>(v)];
    triangles.swap(tri_);
    return true;
}

}  // namespace

bool DelaunayTriangles(const double* xy, int32_t n, std::vector<int32_t>& triangles, std::vector<int32_t>* first) {
    if (n > 0 && !xy) return false;
    Sweep sweep(xy, n);
    return sweep.Run(triangles, first);
}

}  // namespace alphashape
