// Drive-time links and service-area links.
//
// A position on a link is a fraction 0..1 of its drawn length from the
// from-node. A piece starts at one end (or at a location inside the link),
// costs a at its start fraction b and grows by w per unit fraction towards
// its end fraction c; pieces are cut where the cost reaches a step.
#include "isochrone/tarnex_drivetimelinks.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "isochrone/tarnex_calc_output.h"
#include "isochrone/tarnex_isocost.h"
#include "isochrone/tarnex_setting_scopes.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"

namespace tarnex {

namespace {

// A from-side piece ending this close to its start end, or a to-side piece
// ending this close to its start end, is not worth a record.
constexpr double MinFraction = 0.0001;
constexpr double MaxFraction = 0.9999;
// The remainder of a band cut this short is rounding, not road.
constexpr double NegligibleFraction = 1e-9;

double OutputFactor(const TCalc& calc) {
    return calc.RouteCriteria() == rcDist && calc.DistanceUnit() == duMiles ? 1 / 1.609344 : 1;
}

// A value of the comma text, enclosed in quotes with inner quotes doubled,
// so that the writer reads it back as it was.
std::string QuotedValue(const std::string& s) {
    std::string r = "\"";
    for (const char ch : s) {
        if (ch == '"') r += '"';
        r += ch;
    }
    return r + '"';
}

// What a link offers: the cost and start at each end, the cost of each
// direction, and which ends count as reached.
struct TLinkEnds {
    double cF = 0, cT = 0, wFT = 0, wTF = 0;
    uint16_t fF = 65535, fT = 65535;
    bool fromReached = false, toReached = false;
};

// Fraction reached from an end with cost c across a direction of cost w
// before the cost passes M. A free direction is crossed whole, or not at all
// when its start already lies beyond M.
double ReachFraction(double M, double c, double w) {
    if (w > 0) return (M - c) / w;
    return c <= M ? 1.0 : 0.0;
}

// Fraction where the costs from both ends meet. When both directions are
// free the cheaper end takes the whole link (the callers never ask then, the
// 0.0001 tests pick an end first).
double MeetFraction(const TLinkEnds& e) {
    const double d = e.wFT + e.wTF;
    if (d > 0) return (e.cT + e.wTF - e.cF) / d;
    return e.cF <= e.cT ? 1.0 : 0.0;
}

// The pieces of a link by the cases per link: fromSide(x) for a piece from
// the from-node up to fraction x, toSide(x) for one from the to-node down to
// x. Pieces ending within 0.0001 of their start end are left out.
template <class FromSide, class ToSide>
void LinkPieces(const TLinkEnds& e, uint8_t code, double M, bool serviceArea, FromSide fromSide, ToSide toSide) {
    enum { None, FromOnly, ToOnly, Partial, Full } kind = None;
    if (!e.fromReached) {
        if (code == 0 || code == 2) kind = ToOnly;
    } else if (!e.toReached) {
        if (code == 0 || code == 1) kind = FromOnly;
    } else {
        kind = code == 0 ? Partial : code == 1 ? FromOnly : ToOnly;
    }
    if (kind == Partial && serviceArea && M == 0) kind = Full;
    if (kind == Partial && (M > e.cF + e.wFT || M > e.cT + e.wTF)) kind = Full;

    const auto from = [&](double x) {
        if (x >= MinFraction) fromSide(std::min(x, 1.0));
    };
    const auto to = [&](double x) {
        if (x <= MaxFraction) toSide(std::max(x, 0.0));
    };
    switch (kind) {
        case None:
            break;
        case Full:
            if (e.cF + e.wFT - e.cT < 0.0001) {
                from(1);
            } else if (e.cT + e.wTF - e.cF < 0.0001) {
                to(0);
            } else {
                const double r = MeetFraction(e);
                from(r);
                to(r);
            }
            break;
        case Partial: {
            const double h = ReachFraction(M, e.cF, e.wFT), t = ReachFraction(M, e.cT, e.wTF);
            if (h + t >= 1) {
                const double r = MeetFraction(e);
                from(r);
                to(r);
            } else {
                from(h);
                to(1 - t);
            }
            break;
        }
        case FromOnly:
            from(M > e.cF + e.wFT || (serviceArea && M == 0) ? 1.0 : ReachFraction(M, e.cF, e.wFT));
            break;
        case ToOnly:
            to(M > e.cT + e.wTF || (serviceArea && M == 0) ? 0.0 : 1 - ReachFraction(M, e.cT, e.wTF));
            break;
    }
}

// One piece to cut into bands: start cost a at fraction b, end fraction c,
// cost w per unit fraction.
struct TPiece {
    double a, b, c, w;
};

// Cuts a piece into the bands of steps (ascending, the last one the limit
// M) and calls band(i, fromFraction, toFraction, fromCost, toCost) for each
// part of positive length. A cost equal to a step belongs to that step's
// band, so a piece ending on a step leaves nothing for the next band; a free
// piece lies whole in the band of its start cost.
template <class Band>
void CutIntoBands(const TPiece& p, const std::vector<double>& steps, Band band) {
    const int32_t n = static_cast<int32_t>(steps.size());
    const double M = steps.back();
    const double len = std::abs(p.c - p.b);
    if (len == 0 || !(p.a <= M)) return;
    const double dir = p.c > p.b ? 1 : -1;
    if (!(p.w > 0)) {
        const int32_t s = static_cast<int32_t>(std::lower_bound(steps.begin(), steps.end(), p.a) - steps.begin());
        band(s, p.b, p.c, p.a, p.a);
        return;
    }
    const double e = p.a + len * p.w;
    const int32_t s0 = static_cast<int32_t>(std::upper_bound(steps.begin(), steps.end(), p.a) - steps.begin());
    if (s0 >= n) return;
    const int32_t s1 =
        e >= M ? n - 1 : static_cast<int32_t>(std::lower_bound(steps.begin(), steps.end(), e) - steps.begin());
    double start = p.b, startCost = p.a;
    for (int32_t i = s0; i <= s1; ++i) {
        double end, endCost;
        if (i == s1 && e < M) {
            end = p.c;
            endCost = e;
        } else {
            end = p.b + dir * (steps[static_cast<size_t>(i)] - p.a) / p.w;
            // Rounding must not carry a cut past the piece's end.
            end = dir > 0 ? std::min(end, p.c) : std::max(end, p.c);
            endCost = steps[static_cast<size_t>(i)];
        }
        if (std::abs(end - start) > NegligibleFraction) band(i, start, end, startCost, endCost);
        start = end;
        startCost = endCost;
    }
}

// Per link that passes the skip tests (length, limits, one-way code 3):
// visit(link, code). The code is 0 when the calculator ignores one-ways.
template <class Visit>
void ForEachOpenLink(const TCalc& calc, Visit visit) {
    const TNetwork& nw = calc.Network();
    for (int32_t link = 1; link <= nw.LinkCount(); ++link) {
        if (nw.FLength[static_cast<size_t>(link)] == 0) continue;
        const uint8_t code = calc.IgnoreOneway() ? 0 : nw.OneWayGet_raw(link);
        if (code == 3 || !calc.LinkWithinLimits(link)) continue;
        visit(link, code);
    }
}

// The drawn polyline of a link, read once for all its pieces.
class TLinkShape {
public:
    explicit TLinkShape(const TNetwork& nw) : FNW(nw) {}
    void Reset(int32_t link) { FLink = link, FRead = false; }
    // The part from fraction f1 to f2 (reversed when f2 < f1).
    const TFloatPointArrayEx& Part(double f1, double f2) {
        if (!FRead) {
            FNW.GetGISSection_raw(FLink, FSection);
            FRead = true;
        }
        FNW.ExtractSection_raw1(FSection, f1, f2, FPart);
        return FPart;
    }

private:
    const TNetwork& FNW;
    int32_t FLink = 0;
    bool FRead = false;
    TFloatPointArrayEx FSection, FPart;
};

void AddPiece(TGISWriter& w, const std::string& attrib, const TFloatPointArrayEx& part) {
    w.AddObject(1, false, attrib);
    w.AddSection(1, part);
}

std::string CostText(double cost, double factor) { return FloatToStrInvariant(cost * factor); }

std::vector<double> StepValues(const TStepList& list) {
    std::vector<double> v;
    for (int32_t i = 0; i < list.Count(); ++i) v.push_back(list[i]);
    return v;
}

}  // namespace

void IsoLinkDriveTime(TCalc& calc, const std::string& filename, TGISFormat GF, const TIntegerList& NL,
                      const TCostArray& Offset, const TStepList& StepList, const std::vector<std::string>* SL) {
    if (StepList.Count() == 0) throw Exception("Steplist is empty");
    if (SL && static_cast<int32_t>(SL->size()) != NL.Count())
        throw Exception("Stringlist need to have same length as Nodelist");
    TMaxCostScope keeper(calc);
    calc.SetMaxCost(StepList.Max());
    TCostArray bestCost;
    TWordArray bestFacility;
    IsoCostMulti(calc, NL, Offset, bestCost, bestFacility);

    const TNetwork& nw = calc.Network();
    const double factor = OutputFactor(calc);
    const std::vector<double> steps = StepValues(StepList);
    const double M = steps.back();
    TCalcOutput out(calc, filename, GF);
    TGISWriter& w = out.W();
    w.StartHeader(5, otPline);
    if (SL) {
        int32_t width = 0;
        w.SL2GISField(*SL, width);
        w.AddField("Center", gfChar, static_cast<uint8_t>(std::clamp(width, 1, 254)), 0);
    } else {
        w.AddField("Center", gfInteger, 0, 0);
    }
    w.AddField("Link", gfInteger, 0, 0);
    w.AddField("Step", gfSmallInt, 0, 0);
    w.AddField("Cost1", gfFloat, 0, 0);
    w.AddField("Cost2", gfFloat, 0, 0);
    w.Pen.Width = 3;

    const auto center = [&](uint16_t f) {
        return SL ? QuotedValue((*SL)[f]) : std::to_string(f);
    };
    TLinkShape shape(nw);
    ForEachOpenLink(calc, [&](int32_t link, uint8_t code) {
        TLinkEnds e;
        e.cF = bestCost[static_cast<size_t>(nw.Fromnode[static_cast<size_t>(link)])];
        e.cT = bestCost[static_cast<size_t>(nw.tonode[static_cast<size_t>(link)])];
        e.fF = bestFacility[static_cast<size_t>(nw.Fromnode[static_cast<size_t>(link)])];
        e.fT = bestFacility[static_cast<size_t>(nw.tonode[static_cast<size_t>(link)])];
        e.fromReached = e.fF != 65535;
        e.toReached = e.fT != 65535;
        if (!e.fromReached && !e.toReached) return;
        e.wFT = calc.LinkCostFT(link, 0);
        e.wTF = calc.LinkCostTF(link, 0);
        shape.Reset(link);
        const auto write = [&](const TPiece& p, uint16_t facility) {
            CutIntoBands(p, steps, [&](int32_t i, double f1, double f2, double c1, double c2) {
                w.Pen.Color = GetBandColor(i);
                AddPiece(w,
                         center(facility) + "," + std::to_string(link) + "," + std::to_string(i + 1) + "," +
                             CostText(c1, factor) + "," + CostText(c2, factor),
                         shape.Part(f1, f2));
            });
        };
        LinkPieces(
            e, code, M, false, [&](double x) { write({e.cF, 0, x, e.wFT}, e.fF); },
            [&](double x) { write({e.cT, 1, x, e.wTF}, e.fT); });
    });
    out.Finish();
}

void IsoLinkDriveTimeDyn(TCalc& calc, const std::string& filename, TGISFormat GF, const TLocation& loc,
                         float OffSet, const TStepList& StepList) {
    calc.PrepareSearch(true);
    const TNetwork& nw = calc.Network();
    nw.CheckLocation(loc);
    if (StepList.Count() == 0) throw Exception("Steplist is empty");
    if (!(OffSet >= 0)) throw Exception("Offset must be >= 0");
    if (OffSet >= StepList.Max()) throw Exception("Offset is larger than the steplist");
    const double factor = OutputFactor(calc);
    TMaxCostScope keeper(calc);

    // A step at or below the offset was spent before the start: its band is
    // skipped, and the numbering stays that of the caller's list.
    std::vector<double> steps;
    int32_t skipped = 0;
    for (int32_t i = 0; i < StepList.Count(); ++i) {
        if (StepList[i] <= OffSet)
            ++skipped;
        else
            steps.push_back(static_cast<float>(StepList[i] - OffSet));
    }
    const float M = static_cast<float>(steps.back());
    calc.SetMaxCost(M);
    calc.SearchFromLocation(loc, M, 0, nullptr, apIgnore, 0);

    TCalcOutput out(calc, filename, GF);
    TGISWriter& w = out.W();
    w.StartHeader(4, otPline);
    w.AddField("Link", gfInteger, 0, 0);
    w.AddField("Step", gfSmallInt, 0, 0);
    w.AddField("Cost1", gfFloat, 0, 0);
    w.AddField("Cost2", gfFloat, 0, 0);
    w.Pen.Width = 3;

    TLinkShape shape(nw);
    ForEachOpenLink(calc, [&](int32_t link, uint8_t code) {
        const float cF = calc.NodeCost(nw.Fromnode[static_cast<size_t>(link)]);
        const float cT = calc.NodeCost(nw.tonode[static_cast<size_t>(link)]);
        const double wFT = calc.LinkCostFT(link, 0), wTF = calc.LinkCostTF(link, 0);
        shape.Reset(link);
        const auto write = [&](const TPiece& p) {
            if (!(p.a < M) || p.b < 0 || p.b > 1 || p.c < 0 || p.c > 1) return;
            CutIntoBands(p, steps, [&](int32_t i, double f1, double f2, double c1, double c2) {
                w.Pen.Color = GetBandColor(i);
                AddPiece(w,
                         std::to_string(link) + "," + std::to_string(i + skipped + 1) + "," +
                             CostText(OffSet + c1, factor) + "," + CostText(OffSet + c2, factor),
                         shape.Part(f1, f2));
            });
        };
        if (link == loc.link) {
            const double p = loc.percent;
            if (code == 1) {
                write({0, p, 1, wFT});
                if (cF < M) write({cF, 0, p, wFT});
            } else if (code == 2) {
                write({0, p, 0, wTF});
                if (cT < M) write({cT, 1, p, wTF});
            } else {
                write({0, p, 1, wFT});
                write({0, p, 0, wTF});
            }
            return;
        }
        TLinkEnds e;
        e.cF = cF;
        e.cT = cT;
        e.wFT = wFT;
        e.wTF = wTF;
        e.fromReached = cF < InfiniteCost;
        e.toReached = cT < InfiniteCost;
        if (!e.fromReached && !e.toReached) return;
        LinkPieces(
            e, code, M, false, [&](double x) { write({e.cF, 0, x, wFT}); },
            [&](double x) { write({e.cT, 1, x, wTF}); });
    });
    out.Finish();
}

void IsoLinkServiceArea(TCalc& calc, const std::string& filename, TGISFormat GF, const TIntegerList& NL,
                        const TCostArray& Offset) {
    TCostArray bestCost;
    TWordArray bestFacility;
    IsoCostMulti(calc, NL, Offset, bestCost, bestFacility);

    const TNetwork& nw = calc.Network();
    const double M = calc.MaxCost();
    TCalcOutput out(calc, filename, GF);
    TGISWriter& w = out.W();
    w.StartHeader(2, otPline);
    w.AddField("Center", gfInteger, 0, 0);
    w.AddField("Link", gfInteger, 0, 0);
    w.Pen.Width = 3;

    TLinkShape shape(nw);
    ForEachOpenLink(calc, [&](int32_t link, uint8_t code) {
        TLinkEnds e;
        e.cF = bestCost[static_cast<size_t>(nw.Fromnode[static_cast<size_t>(link)])];
        e.cT = bestCost[static_cast<size_t>(nw.tonode[static_cast<size_t>(link)])];
        e.fF = bestFacility[static_cast<size_t>(nw.Fromnode[static_cast<size_t>(link)])];
        e.fT = bestFacility[static_cast<size_t>(nw.tonode[static_cast<size_t>(link)])];
        e.fromReached = e.fF != 65535;
        e.toReached = e.fT != 65535;
        if (!e.fromReached && !e.toReached) return;
        e.wFT = calc.LinkCostFT(link, 0);
        e.wTF = calc.LinkCostTF(link, 0);
        shape.Reset(link);
        const auto write = [&](uint16_t facility, double f1, double f2) {
            w.Pen.Color = GetDistinctColor(facility);
            AddPiece(w, std::to_string(facility) + "," + std::to_string(link), shape.Part(f1, f2));
        };
        LinkPieces(
            e, code, M, true, [&](double x) { write(e.fF, 0, x); }, [&](double x) { write(e.fT, 1, x); });
    });
    out.Finish();
}

}  // namespace tarnex
