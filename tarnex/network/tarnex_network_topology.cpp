// Topology checks: link shapes with repeated points, self-crossings or sharp
// turns, and groups of parallel links. Each writes the offending links as a
// layer and leaves no file when it found nothing.
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/tarnex_bitarray.h"
#include "foundation/tarnex_functions_geometry.h"
#include "network/tarnex_network.h"
#include "network/tarnex_network_exportframe.h"

namespace tarnex {

namespace {

// The first vertex whose turn lies within turn_angle of a reversal: its
// difference from 180 degrees, or -1 when there is none. An exact reversal
// gives 0 and counts: the road doubles back on itself.
int32_t FirstSharpTurn(const TFloatPointArrayEx& p, TCoordinateUnit unit, int32_t turn_angle) {
    for (int32_t i = 0; i + 2 < p.Count; ++i) {
        const TFloatPoint& a = p.Pnt[static_cast<size_t>(i)];
        const TFloatPoint& b = p.Pnt[static_cast<size_t>(i) + 1];
        const TFloatPoint& c = p.Pnt[static_cast<size_t>(i) + 2];
        int32_t t = 0;
        switch (unit) {
            case cuDeg: t = TurnAngleDeg(a, b, c); break;
            case cuRad: t = TurnAngleRad(a, b, c); break;
            case cuGrad: t = TurnAngleGrad(a, b, c); break;
            default: t = TurnAnglePlanar(a, b, c); break;
        }
        if (180 - int64_t(turn_angle) < t && t < 180 + int64_t(turn_angle)) return std::abs(180 - t);
    }
    return -1;
}

}  // namespace

int32_t TNetwork::ObjectCheck(const std::string& filename, TGISFormat GF, int32_t turn_angle) {
    CheckOpen();
    TExportFrame frame(*this, filename, GF);
    TGISWriter& w = frame.W();
    w.StartHeader(4, otPline);
    w.AddField("Link", gfInteger, 0, 0);
    w.AddField("Duplicate", gfDecimal, 1, 0);
    w.AddField("SelfInter", gfDecimal, 1, 0);
    w.AddField("SharpTurn", gfDecimal, 3, 0);
    SetProgressWindow(*this, FLinkCount);
    TFloatPointArrayEx polyline;
    for (int32_t i = 1; i <= FLinkCount; ++i) {
        if (FLength[static_cast<size_t>(i)] == 0) continue;
        GetGISSection_raw(i, polyline);
        const int32_t q = PolylineQuality(polyline, FCoordinateUnit, turn_angle);
        // A repeated point ends the test; otherwise the sharp turn is taken
        // on its own, so that an exact reversal (value 0) is reported too.
        const int32_t sharp = (q & 1) ? -1 : FirstSharpTurn(polyline, FCoordinateUnit, turn_angle);
        if (q != 0 || sharp >= 0) {
            w.AddObject(1, false,
                        std::to_string(i) + "," + ((q & 1) ? "1" : "0") + "," + ((q & 2) ? "1" : "0") + "," +
                            std::to_string(sharp > 0 ? sharp : 0));
            w.AddSection(1, polyline);
        }
        ProgressExecute(i);
    }
    ProgressExecuteZero();
    const int32_t written = w.WrittenRecords();
    frame.Finish(written == 0);
    return written;
}

// A group's first link is never marked in skip but every other member is, so
// each group is found once: at the group's other end node the first link has
// no unmarked partner left.
int32_t TNetwork::ParallelLinks(const std::string& filename, TGISFormat GF) {
    CheckOpen();
    TExportFrame frame(*this, filename, GF);
    TGISWriter& w = frame.W();
    w.StartHeader(3, otPline);
    w.AddField("Link", gfInteger, 0, 0);
    w.AddField("Group", gfInteger, 0, 0);
    w.AddField("SameLength", gfLogical, 0, 0);

    TBitArray skip(static_cast<int64_t>(FLinkCount) + 1);
    for (int32_t i = 1; i <= FLinkCount; ++i) {
        const auto li = static_cast<size_t>(i);
        if (FLength[li] != 0 && Fromnode[li] == tonode[li]) skip.SetBit(i, true);
    }
    SetProgressWindow(*this, FNodeCount);

    int32_t group = 0;
    std::vector<int32_t> members;
    auto writeGroup = [&] {
        bool same = true;
        for (const int32_t m : members)
            if (FLength[static_cast<size_t>(m)] != FLength[static_cast<size_t>(members[0])]) same = false;
        for (const int32_t m : members) {
            w.AddObject(1, false, std::to_string(m) + "," + std::to_string(group) + "," + (same ? "1" : "0"));
            w.AddSection(1, GetGISSection(m));
        }
        members.clear();
    };

    for (int32_t j = 1; j <= FNodeCount; ++j) {
        const int32_t n = Degree_raw(j);
        for (int32_t k = 1; k < n; ++k) {
            const int32_t L = std::abs(FNodearray[static_cast<size_t>(k)][static_cast<size_t>(j)]);
            if (skip.GetBit(L)) continue;
            const int32_t o = OtherNode_raw(L, j);
            bool started = false;
            for (int32_t m = k + 1; m <= n; ++m) {
                const int32_t M = std::abs(FNodearray[static_cast<size_t>(m)][static_cast<size_t>(j)]);
                if (skip.GetBit(M) || OtherNode_raw(M, j) != o) continue;
                if (!started) {
                    if (group > 0) writeGroup();
                    ++group;
                    started = true;
                    members.push_back(L);
                }
                members.push_back(M);
                skip.SetBit(M, true);
            }
        }
        ProgressExecute(j);
    }
    if (group > 0) writeGroup();
    const int32_t written = w.WrittenRecords();
    frame.Finish(written == 0);
    ProgressExecuteZero();
    return written;
}

}  // namespace tarnex
