// Restriction layer (turns, one-ways, limits and closed links in one table)
// and the z-levels of the external nodes at both ends of every link.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tarnex_bitarray.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "network/tarnex_csvfiles.h"
#include "network/tarnex_fromtonode.h"
#include "network/tarnex_network.h"
#include "network/tarnex_network_exportframe.h"
#include "network/tarnex_network_turns.h"
#include "network/tarnex_turn.h"

namespace tarnex {

void TNetwork::ExportQVXRestrictions(const std::string& filename, TGISFormat GF, int32_t TurnIndex,
                                     const TMIPen& PenOneWayF, const TMIPen& PenOneWayR, const TMIPen& PenTurn) {
    CheckOpen();
    const TTurnRestrictions& set = TurnSet(TurnIndex);
    // Every link the records name is checked before the file is made: a
    // placeholder has no midpoint.
    TIntegerList ids;
    for (int32_t L = 1; L <= FLinkCount; ++L) {
        ids.Clear();
        if (!set.GetList(L, ids)) continue;
        for (const int32_t id : ids)
            if (set.GetTR(id).links.Count() <= 6)
                for (const int32_t link : set.GetTR(id).links) CheckLink(link);
    }

    TExportFrame frame(*this, filename, GF, false);
    TGISWriter& w = frame.W();
    // Sixteen fields: the four named ones, plus an X and a Y for each of six links. Every row
    // built by the text lambda has to supply exactly that many values in the same order.
    w.StartHeader(16, otPline);
    w.AddField("RestrictionID", gfInteger, 0, 0);
    w.AddField("RestrictionType", gfSmallInt, 0, 0);
    w.AddField("RestrictionValue", gfFloat, 0, 0);
    w.AddField("Links", gfChar, 60, 0);
    for (int k = 1; k <= 6; ++k) {
        w.AddField("Link" + std::to_string(k) + "X", gfFloat, 0, 0);
        w.AddField("Link" + std::to_string(k) + "Y", gfFloat, 0, 0);
    }
    // One counter serves all sections of the export, so RestrictionID runs on from the turns
    // through one-ways, limits and closed links. Each call of text uses up a number and must
    // therefore belong to exactly one written object.
    int32_t number = 0;
    auto text = [&](int32_t type, double value, const std::string& links, const std::vector<TFloatPoint>& mids) {
        std::string s = std::to_string(++number) + "," + std::to_string(type) + "," + FloatToStrInvariant(value) +
                        "," + links;
        for (size_t k = 0; k < 6; ++k) {
            // Rows with fewer than six links are padded with default points to keep the columns
            // aligned. A one-way has one midpoint, so five pairs are padding.
            const TFloatPoint p = k < mids.size() ? mids[k] : TFloatPoint{};
            s += "," + FloatToStrInvariant(p.x) + "," + FloatToStrInvariant(p.y);
        }
        return s;
    };
    auto mid = [&](int32_t link) { return Location2Coordinate({link, 0.5}, 0); };

    w.Pen = PenTurn;
    for (int32_t L = 1; L <= FLinkCount; ++L) {
        ids.Clear();
        if (!set.GetList(L, ids)) continue;
        for (const int32_t id : ids) {
            const TTurnRestriction& r = set.GetTR(id);
            const int32_t n = r.links.Count();
            // There are coordinate columns for six links only, and a turn needs at least two.
            if (n > 6 || n < 2) continue;
            std::vector<TFloatPoint> mids;
            std::string links;
            for (const int32_t link : r.links) {
                mids.push_back(mid(link));
                links += (links.empty() ? "" : ",") + std::to_string(link);
            }
            if (n == 2) {
                // A turn over two links is type 1, drawn as a straight line between the midpoints.
                // The link list contains commas itself, such as 12,15, so it is quoted to stay one
                // field.
                w.AddLine2(mids[0], mids[1], text(1, r.value, QuotedAttribute(links), mids));
            } else {
                const auto parts = RestrictionParts(*this, r.links);
                w.AddObject(n, false, text(2, r.value, QuotedAttribute(links), mids));
                // Sections are numbered from 1 while the parts count from 0.
                for (size_t j = 0; j < parts.size(); ++j) w.AddSection(static_cast<int32_t>(j) + 1, parts[j]);
            }
        }
    }
    TFloatPointArrayEx P;
    for (const auto& [code, pen] : {std::pair{1, PenOneWayF}, std::pair{2, PenOneWayR}}) {
        w.Pen = pen;
        for (int32_t i = 1; i <= FLinkCount; ++i) {
            if (FLength[static_cast<size_t>(i)] == 0 || OneWayGet_raw(i) != code) continue;
            GetGISSection_raw(i, P);
            // One-ways are type 8 and the value tells the direction: code 1 gives 512 and code 2
            // gives 1024. The midpoint is taken from the section just read, so the shape need not
            // be fetched again.
            w.AddObject(1, false, text(8, code == 1 ? 512 : 1024, std::to_string(i),
                                       {SectionLocation2Coordinate(P, {i, 0.5}, 0)}));
            w.AddSection(1, P);
        }
    }
    TBitArray BA;
    // At most four limits are exported, even if LimitCount reports more.
    for (int32_t LimitID = 1; LimitID <= std::min(LimitCount(), 4); ++LimitID) {
        if (FlimitBP[static_cast<size_t>(LimitID)]) continue;
        // The range starts at 1, which leaves out links whose limit value is 0.
        SelectLimit(BA, LimitID, 1, 255);
        for (int32_t i = 1; i <= FLinkCount; ++i) {
            if (!BA.GetBit(i)) continue;
            // The type is the limit's file number plus 8, so number 1 becomes type 9. No section
            // follows, and the place of the link is given only by its midpoint in the first
            // coordinate pair.
            w.AddObject(0, false, text(LimitFileNumber(LimitID) + 8, FlimitA[static_cast<size_t>(LimitID)][static_cast<size_t>(i)],
                                       std::to_string(i), {mid(i)}));
        }
        // The same bit array serves the next limit, which must not inherit links selected for this
        // one.
        BA.SetAllFalse();
    }
    for (int32_t i = 1; i <= FLinkCount; ++i)
        if (FLength[static_cast<size_t>(i)] != 0 && OneWayGet_raw(i) == 3)
            w.AddObject(0, false, text(14, 1536, std::to_string(i), {mid(i)}));
    // Finish is reached only after every row has been written. An exception on the way leaves the
    // function without it.
    frame.Finish();
}

// The ids are external node numbers, read as plain integers (any 32-bit
// value), not as z-levels.
void TNetwork::ExternalNodeId2ZLevels(const std::string& InputFile, const std::string& OutputFile, TGISFormat GF) {
    CheckOpen();
    if (!std::filesystem::exists(InputFile)) throw Exception("Input file is missing");
    std::vector<std::pair<int32_t, int32_t>> ends;
    {
        // The reader lives only inside this block, so it is gone before the output is created.
        TCSVFiles csv(1252);
        csv.Add(InputFile);
        csv.Open();
        std::vector<std::string> SL;
        while (!csv.Eof()) {
            csv.ReadLine(SL);
            if (SL.size() < 2) {
                // A short line still takes a place in the list, so the line count stays right and
                // the count check below is decided first.
                ends.emplace_back(0, 0);
                ends.back().first = INT32_MIN;  // marks a line without two ids
                continue;
            }
            ends.emplace_back(StrToInt(SL[0]), StrToInt(SL[1]));
        }
    }
    // Lines carry no link number: line i belongs to link i, placeholders included. The counts must
    // therefore agree exactly, or the reads of ends below would go out of step or out of range.
    if (static_cast<int32_t>(ends.size()) != FLinkCount) throw Exception("Invalid number of links in input file");
    for (const auto& e : ends)
        if (e.first == INT32_MIN) throw Exception("Invalid fields for Z-levels defined");

    SetProgressStart(0);
    SetProgressStop(100);
    SetProgressMaxValue(FLinkCount);
    TFromToNodeTree tree;
    for (int32_t i = 1; i <= FLinkCount; ++i) {
        // Each external id is registered with the network node it belongs to. Links count from 1
        // and ends from 0, hence the - 1.
        tree.Add(Fromnode[static_cast<size_t>(i)], ends[static_cast<size_t>(i) - 1].first);
        tree.Add(tonode[static_cast<size_t>(i)], ends[static_cast<size_t>(i) - 1].second);
        ProgressExecute(i);
    }
    // The levels can be worked out only when both ends of all links are in the tree, and GetZ
    // below relies on them.
    tree.CreateZ();

    TExportFrame frame(*this, OutputFile, GF);
    TGISWriter& w = frame.W();
    w.StartHeader(2, otNone);
    w.AddField("ZFrom", gfInteger, 9, 0);
    w.AddField("ZTo", gfInteger, 9, 0);
    for (int32_t i = 1; i <= FLinkCount; ++i) {
        const auto& e = ends[static_cast<size_t>(i) - 1];
        // One row is written for each link number, without skipping placeholders, so that the row
        // number remains the link number.
        w.AddObject(0, false, std::to_string(tree.GetZ(e.first)) + "," + std::to_string(tree.GetZ(e.second)));
        // This loop reports 1 to FLinkCount again, so the progress runs through its range twice.
        ProgressExecute(i);
    }
    ProgressExecuteZero();
    frame.Finish();
}

}  // namespace tarnex
