// The network's GIS exports: links (whole, split at locations, with end
// markers and joined nodes), segments, nodes, node and location lists, the
// sites of a polygon generation and traffic volumes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_integerlist.h"
#include "gis/tarnex_giswriter_array.h"
#include "network/tarnex_coordcostsitelist.h"
#include "network/tarnex_externid.h"
#include "network/tarnex_locationlist.h"
#include "network/tarnex_network.h"
#include "network/tarnex_network_exportframe.h"
#include "network/tarnex_roadnamefile.h"
#include "network/tarnex_traffic.h"

namespace tarnex {

// ---- the frame ------------------------------------------------------------------

TExportFrame::TExportFrame(TNetwork& nw, const std::string& filename, TGISFormat GF, bool useNetworkArray)
    : FNetwork(nw), FFormat(GF), FWriter(nw.GISoutputInit(filename, GF)) {
    // The network owns its table; the writer only borrows it.
    if (useNetworkArray) FWriter->GISarray = std::shared_ptr<TGISArray>(std::shared_ptr<TGISArray>(), &nw.GISarray());
}

TExportFrame::~TExportFrame() {
    // A frame that is still unfinished here was left early, normally by an exception, so its
    // partial output is dropped.
    if (FFinished || !FWriter) return;
    // Destructors are noexcept by default: an exception leaving this one would end the program.
    try {
        FWriter->Drop();
    } catch (...) {
        // The failure that brought us here is the one the caller sees.
    }
}

void TExportFrame::Finish(bool drop) {
    if (drop)
        FWriter->Drop();
    else
        FWriter->Close();
    // Set only once Close or Drop has returned. If Close throws, the flag is still false and the
    // destructor drops the output.
    FFinished = true;
    // The text is fetched after closing, when the writer has finished it.
    if (FFormat == gfGeoJSON) FNetwork.SetGeoJSON(FWriter->GeoJSON);
}

void SetProgressWindow(TNetwork& nw, double max) {
    nw.SetProgressStart(0);
    nw.SetProgressStop(100);
    // The maximum is the number of items, so callers report progress with the plain item number.
    nw.SetProgressMaxValue(max);
}

std::string QuotedAttribute(const std::string& s) {
    std::string r = "\"";
    for (const char c : s) {
        // A quote inside the text is doubled, so that a"b becomes "a""b" and does not end the
        // value early.
        if (c == '"') r += '"';
        r += c;
    }
    r += '"';
    return r;
}

// ---- helpers ----------------------------------------------------------------------

namespace {

void AppendInt(std::string& s, int64_t v) {
    // An int64_t takes at most 20 characters with its sign. to_chars writes no terminator, hence
    // the append up to r.ptr.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
    // Each value brings its own comma, so lists can be built piece by piece; Finished removes the
    // last one.
    s += ',';
}

void AppendFloat(std::string& s, double v) {
    s += FloatToStrInvariant(v);
    s += ',';
}

// Drops the trailing comma of a value list.
std::string& Finished(std::string& s) {
    if (!s.empty() && s.back() == ',') s.pop_back();
    return s;
}

// The field width is a uint8_t: without the clamp 300 would wrap to 44, whereas here it becomes
// 254. A width of 0 is raised to 1.
uint8_t TextWidth(int32_t w) { return static_cast<uint8_t>(std::clamp(w, 1, 254)); }

}  // namespace

// ---- writer factory -----------------------------------------------------------------

std::unique_ptr<TGISWriter> TNetwork::GISoutputInit(const std::string& filename, TGISFormat GF) const {
    // The array writer is returned as it is, without the coordinate system, file name or code page
    // set below.
    if (GF == gfArray) return std::make_unique<TGISWriterArray>();
    auto w = TGISWriter::GetGISObject(GF);
    w->CompactMIF = FcompactMIF;
    w->CoordSys = Fcoordsys;
    w->epsg = Fepsg;
    w->PRJ = Fprj;
    w->FileName = filename;
    if (!GISFormatHasFixedCodepage(GF)) w->SetCodepage(FCodepage);
    return w;
}

// ---- the link fields shared by ExportLinks and ExportLinksFullSplit ------------------

namespace {

// Worked out once per export and then used for the field count, the definitions and the values, so
// that these three agree for every row.
struct TLinkExtraFields {
    bool externalIds = false;
    bool externalText = false;
    std::vector<int32_t> roadFiles;  // open road-name files, ascending
};

TLinkExtraFields LinkExtraFields(const TNetwork& nw) {
    TLinkExtraFields f;
    f.externalIds = nw.ExternalID() && nw.ExternalID()->IsOpen();
    // A string length above 0 makes the column text; otherwise the external IDs are exported as
    // integers.
    f.externalText = f.externalIds && nw.ExternalID()->Stringlength() > 0;
    for (int32_t k = 1; k <= TNetwork::MaxRoadNameFiles; ++k) {
        const TRoadNameFile* r = nw.RoadNameFile(k);
        // Slots without an open file get no column, so the k in Roadname<k> can have gaps.
        if (r && r->IsOpen()) f.roadFiles.push_back(k);
    }
    return f;
}

// ExternalID, Limit1..N, Roadname<k>.
void AddExtraFieldDefs(const TNetwork& nw, TGISWriter& w, const TLinkExtraFields& f) {
    // The order here must match AppendExtraValues, and the number of fields must match
    // ExtraFieldCount; a new column needs a change in all three.
    if (f.externalIds) {
        if (f.externalText)
            w.AddField("ExternalID", gfChar, TextWidth(nw.ExternalID()->Stringlength()), 0);
        else
            w.AddField("ExternalID", gfInteger, 0, 0);
    }
    // Limit values run to 255: three digits, so a fixed-width table keeps them.
    for (int32_t k = 1; k <= nw.LimitCount(); ++k) w.AddField("Limit" + std::to_string(k), gfSmallInt, 3, 0);
    // The width in characters of the writer's code page (UTF-8 bytes for
    // UTF-8 output), not a byte length cut to 8 bits.
    for (const int32_t k : f.roadFiles)
        w.AddField("Roadname" + std::to_string(k), gfChar, TextWidth(nw.RoadNameMaxWidth(k, w.Codepage())), 0);
}

void AppendExtraValues(const TNetwork& nw, std::string& s, int32_t link, const TLinkExtraFields& f) {
    if (f.externalIds) {
        const std::string id = nw.ExternalID()->FindExternalid(link);
        if (f.externalText) {
            s += QuotedAttribute(id);
            s += ',';
        } else {
            // An integer column cannot take an empty value, so a link without an external ID is
            // written as 0.
            s += id.empty() ? "0" : id;
            s += ',';
        }
    }
    // Limits are read by slot from 1 to LimitCount, the usable run, so each slot visited holds
    // values.
    for (int32_t k = 1; k <= nw.LimitCount(); ++k) AppendInt(s, nw.FlimitA[static_cast<size_t>(k)][static_cast<size_t>(link)]);
    for (const int32_t k : f.roadFiles) {
        // Quoted because a road name may itself contain a comma, which would shift the values
        // behind it.
        s += QuotedAttribute(nw.RoadNameFile(k)->RoadName1(link));
        s += ',';
    }
}

int32_t ExtraFieldCount(const TNetwork& nw, const TLinkExtraFields& f) {
    // External IDs, two limits and three open road-name files make 1 + 2 + 3 = 6.
    return (f.externalIds ? 1 : 0) + nw.LimitCount() + static_cast<int32_t>(f.roadFiles.size());
}

}  // namespace

// ---- ExportLinks ------------------------------------------------------------------------

void TNetwork::ExportLinks(const std::string& filename, TGISFormat GF, const TLocationList* LL, const TBitArray* BA,
                           const TIntegerLists* JoinNodes) {
    CheckOpen();
    // The list, the extra fields and the joined nodes are all dealt with before the frame is
    // created, so bad input is refused before any output is begun.
    const TLinkExtraFields extra = LinkExtraFields(*this);
    const bool split = LL != nullptr;
    // The cursor below relies on the list's order; an item out of order or
    // out of range would otherwise be passed over without a word.
    if (split)
        for (int32_t i = 0; i < LL->Count(); ++i) {
            const int32_t link = (*LL)[i].loc.link;
            const double percent = (*LL)[i].loc.percent;
            if (link < 1 || link > FLinkCount)
                throw EOutOfRange(Format("Location (link) at index %d in list, %d, must be between 1 and %d",
                                         {i, link, FLinkCount}));
            // -2 and -1 mark the points before the start and behind the end of a link; every other
            // value must be a fraction of its length. A NaN fails all the comparisons and is
            // refused too.
            if (!(percent == -2 || percent == -1 || (percent >= 0 && percent <= 1)))
                throw EOutOfRange(
                    Format("Location (percentage) at index %d in list, %n, must be between 0 and 1", {i, percent}));
            // Only a strictly greater neighbour is an error, so equal items may follow each other.
            if (i > 0 && TLocationList::Greater((*LL)[i - 1], (*LL)[i]))
                throw Exception(Format("Locationlist is not sorted by link and percent at index %d", {i}));
        }

    // Groups of joined nodes are drawn at the mean of their coordinates.
    TJoinNodeList joins;
    if (JoinNodes) {
        for (int32_t g = 0; g < JoinNodes->Count(); ++g) {
            const auto& list = (*JoinNodes)[g];
            // An empty group has no mean; passing it over avoids a division by 0.
            if (!list || list->Count() == 0) continue;
            // The whole group is checked before its numbers are used as indices into FX and FY.
            for (int32_t i = 0; i < list->Count(); ++i) CheckNode((*list)[i]);
            double sx = 0, sy = 0;
            for (int32_t i = 0; i < list->Count(); ++i) {
                sx += FX[static_cast<size_t>((*list)[i])];
                sy += FY[static_cast<size_t>((*list)[i])];
            }
            // Nodes at (0, 0) and (4, 2) are both drawn at (2, 1). The network's own coordinates
            // do not change.
            const TFloatPoint mean{sx / list->Count(), sy / list->Count()};
            for (int32_t i = 0; i < list->Count(); ++i) joins.Add1((*list)[i], mean);
        }
        // Sorted once, after the last group and before the first IndexOfNode lookup.
        joins.Sort();
    }

    TExportFrame frame(*this, filename, GF);
    TGISWriter& w = frame.W();
    // The count must equal the number of AddField calls that follow: 14 basic fields, 3 more when
    // splitting, and the extra ones.
    w.StartHeader(14 + (split ? 3 : 0) + ExtraFieldCount(*this, extra), otPline);
    w.AddField("ID", gfInteger, 9, 0);
    if (split) {
        w.AddField("ID_sub", gfInteger, 4, 0);
        w.AddField("ID_start", gfFloat, 0, 0);
        w.AddField("ID_stop", gfFloat, 0, 0);
    }
    w.AddField("FromNode", gfInteger, 9, 0);
    w.AddField("ToNode", gfInteger, 9, 0);
    w.AddField("CulDeSac", gfSmallInt, 1, 0);
    w.AddField("Attribute", gfInteger, 5, 0);
    w.AddField("RoadClass", gfSmallInt, 2, 0);
    w.AddField("Hierarchy", gfSmallInt, 1, 0);
    w.AddField("NoDriveThrough", gfSmallInt, 1, 0);
    w.AddField("Oneway", gfSmallInt, 4, 0);
    w.AddField("RoundAbout", gfSmallInt, 1, 0);
    w.AddField("NonDrive", gfSmallInt, 1, 0);
    w.AddField("UturnFrom", gfSmallInt, 1, 0);
    w.AddField("UturnTo", gfSmallInt, 1, 0);
    w.AddField("SearchLink", gfSmallInt, 1, 0);
    AddExtraFieldDefs(*this, w, extra);

    SetProgressWindow(*this, FLinkCount);
    // The cursor only moves forward, so links and list are walked together in a single pass.
    int32_t cursor = 0;  // next unread item of LL
    const int32_t llCount = split ? LL->Count() : 0;
    TFloatPointArrayEx polyline, section;
    std::string common, text;
    bool full = false;

    for (int32_t i = 1; i <= FLinkCount && !full; ++i) {
        const auto li = static_cast<size_t>(i);
        if (FLength[li] == 0 || (BA && !BA->GetBit(i))) continue;
        // Items on links before this one (skipped links included) are passed
        // over, so that they cannot hold up the items of later links.
        while (cursor < llCount && (*LL)[cursor].loc.link < i) ++cursor;

        GetGISSection_raw(i, polyline);
        // Taken from Count and not from the size of Pnt, because Count says how many points are in
        // use and the buffer serves every link in turn.
        const size_t last = static_cast<size_t>(polyline.Count) - 1;
        // Only the two end points move, and only in this local copy; the inner points keep the
        // shape of the link.
        if (!joins.IsEmpty()) {
            TFloatPoint P;
            if (joins.IndexOfNode(Fromnode[li], P)) polyline.Pnt[0] = P;
            if (joins.IndexOfNode(tonode[li], P)) polyline.Pnt[last] = P;
        }

        bool startExt = false, endExt = false;
        TFloatPoint startMarker, endMarker;
        // The bounds test comes first, so the list is not read past its end once the cursor has
        // run through.
        auto onLink = [&] { return cursor < llCount && (*LL)[cursor].loc.link == i; };
        // Sorting by percent puts -2 before -1 and both before the fractions, so the start marker
        // is looked for first and the end marker second. Both are consumed here, ahead of the
        // split loop.
        if (onLink() && (*LL)[cursor].loc.percent == -2) {
            startMarker = (*LL)[cursor].P;
            // A marker that lies exactly on the drawn end adds no piece of line. The comparison
            // uses the end point after any joined node has moved it.
            startExt = startMarker.x != polyline.Pnt[0].x || startMarker.y != polyline.Pnt[0].y;
            ++cursor;
        }
        if (onLink() && (*LL)[cursor].loc.percent == -1) {
            endMarker = (*LL)[cursor].P;
            endExt = endMarker.x != polyline.Pnt[last].x || endMarker.y != polyline.Pnt[last].y;
            ++cursor;
        }

        const uint16_t word = Fattribute[li];
        // Built once per link, since each piece of a split link repeats the same values.
        common.clear();  // FromNode .. the road names, after the split fields
        AppendInt(common, Fromnode[li]);
        AppendInt(common, tonode[li]);
        AppendInt(common, FCDS.GetBit(i) ? 1 : 0);
        AppendInt(common, word);
        AppendInt(common, word & 31);
        AppendInt(common, (word >> 5) & 7);
        AppendInt(common, (word >> 8) & 1);
        // Written in place as 0, 512, 1024 or 1536, hence the field width of 4.
        AppendInt(common, word & 0x600);
        AppendInt(common, (word >> 11) & 1);
        AppendInt(common, (word >> 12) & 1);
        AppendInt(common, (word >> 13) & 1);
        AppendInt(common, (word >> 14) & 1);
        AppendInt(common, (word >> 15) & 1);
        AppendExtraValues(*this, common, i, extra);
        Finished(common);

        // Stays 0 for a link written whole without markers; otherwise the pieces are numbered from
        // 1.
        int32_t idSub = 0;
        auto writePiece = [&](double a, double b, const TFloatPoint& startP, const TFloatPoint& stopP) {
            if (a != 0 || b != 1 || startExt || endExt) ++idSub;
            text.clear();
            // The values have to come in the order of the header: ID, then the three split fields,
            // then the common part.
            AppendInt(text, i);
            if (split) {
                AppendInt(text, idSub);
                AppendFloat(text, a);
                AppendFloat(text, b);
            }
            text += common;
            w.AddObject(1, false, text);
            // Markers belong only to the piece that touches that end of the link, so inner pieces
            // get neither.
            const bool front = a == 0 && startExt, back = b == 1 && endExt;
            // An uncut link without markers is passed on directly, with no need to extract a
            // section.
            if (a == 0 && b == 1 && !front && !back) {  // the whole link as drawn
                w.AddSection(1, polyline);
                return;
            }
            ExtractSectionWithEnds(polyline, a, b, startP, stopP, true, section);
            TFloatPointArrayEx out;
            if (front || back) {
                // Two more places cover the largest case, a marker at both ends.
                out.Pnt.reserve(static_cast<size_t>(section.Count) + 2);
                if (front) out.Pnt.push_back(startMarker);
                out.Pnt.insert(out.Pnt.end(), section.Pnt.begin(), section.Pnt.begin() + section.Count);
                if (back) out.Pnt.push_back(endMarker);
                // Pnt was filled directly, so Count has to be set to match before the section is
                // handed over.
                out.Count = static_cast<int32_t>(out.Pnt.size());
                w.AddSection(1, out);
            } else {
                w.AddSection(1, section);
            }
        };

        // Each item closes the piece that began at the previous one, and the rest of the link
        // follows after the loop. Items at 0.25 and 0.6 give the pieces 0 to 0.25, 0.25 to 0.6 and
        // 0.6 to 1, with ID_sub 1 to 3.
        double a = 0;
        TFloatPoint prev = polyline.Pnt[0];
        while (onLink() && !full) {
            const TLocationListItem& item = (*LL)[cursor];
            writePiece(a, item.loc.percent, prev, item.P);
            a = item.loc.percent;
            // The item's own point becomes the start of the next piece, so neighbouring pieces are
            // given the same point where they meet.
            prev = item.P;
            ++cursor;
            // Tested after every piece, since one link can have many; once the file is full its
            // remaining pieces are not written.
            full = w.FileIsFull();
        }
        if (!full) writePiece(a, 1, prev, polyline.Pnt[last]);
        ProgressExecute(i);
        full = full || w.FileIsFull();
    }
    ProgressExecuteZero();
    // Finished before the size error is thrown, so the destructor does not drop the output: what
    // was written up to the limit stays, and the exception tells the caller that it is incomplete.
    frame.Finish();
    if (full || w.FileIsFull()) throw Exception("Full network could not be exported (2 GB limit reached)");
}

// ---- ExportLinksFullSplit -----------------------------------------------------------------

void TNetwork::ExportLinksFullSplit(const std::string& filename, TGISFormat GF, const TBitArray* BA) {
    CheckOpen();
    const TLinkExtraFields extra = LinkExtraFields(*this);
    TExportFrame frame(*this, filename, GF);
    TGISWriter& w = frame.W();
    // Again 14 basic fields, but a different set from ExportLinks: no node numbers, ID_sub always
    // present and the one-way code in two columns.
    w.StartHeader(14 + ExtraFieldCount(*this, extra), otPline);
    w.AddField("ID", gfInteger, 9, 0);
    w.AddField("ID_sub", gfInteger, 4, 0);
    w.AddField("CulDeSac", gfSmallInt, 1, 0);
    w.AddField("Attribute", gfInteger, 5, 0);
    w.AddField("RoadClass", gfSmallInt, 2, 0);
    w.AddField("Hierarchy", gfSmallInt, 1, 0);
    w.AddField("NoDriveThrough", gfSmallInt, 1, 0);
    w.AddField("OnewayFT", gfSmallInt, 1, 0);
    w.AddField("OnewayTF", gfSmallInt, 1, 0);
    w.AddField("RoundAbout", gfSmallInt, 1, 0);
    w.AddField("NonDrive", gfSmallInt, 1, 0);
    w.AddField("UturnFrom", gfSmallInt, 1, 0);
    w.AddField("UturnTo", gfSmallInt, 1, 0);
    w.AddField("SearchLink", gfSmallInt, 1, 0);
    AddExtraFieldDefs(*this, w, extra);

    SetProgressWindow(*this, FLinkCount);
    TFloatPointArrayEx polyline;
    for (int32_t i = 1; i <= FLinkCount; ++i) {
        const auto li = static_cast<size_t>(i);
        if (FLength[li] == 0 || (BA && !BA->GetBit(i))) continue;
        GetGISSection_raw(i, polyline);
        const uint16_t word = Fattribute[li];
        // The part of the row that is the same for every segment of the link, so it is put
        // together only once.
        std::string rest;
        AppendInt(rest, FCDS.GetBit(i) ? 1 : 0);
        AppendInt(rest, word);
        AppendInt(rest, word & 31);
        AppendInt(rest, (word >> 5) & 7);
        AppendInt(rest, (word >> 8) & 1);
        // Bits 9 and 10 go to separate columns, so code 3 shows as 1 in both and code 0 as 0 in
        // both.
        AppendInt(rest, (word >> 9) & 1);
        AppendInt(rest, (word >> 10) & 1);
        AppendInt(rest, (word >> 11) & 1);
        AppendInt(rest, (word >> 12) & 1);
        AppendInt(rest, (word >> 13) & 1);
        AppendInt(rest, (word >> 14) & 1);
        AppendInt(rest, (word >> 15) & 1);
        AppendExtraValues(*this, rest, i, extra);
        Finished(rest);
        int32_t idSub = 0;
        for (int32_t k = 0; k + 1 < polyline.Count; ++k) {
            const TFloatPoint& p = polyline.Pnt[static_cast<size_t>(k)];
            const TFloatPoint& q = polyline.Pnt[static_cast<size_t>(k) + 1];
            // Two equal points in a row make no line. They are passed over before the counter
            // moves, so ID_sub runs without gaps.
            if (p.x == q.x && p.y == q.y) continue;
            ++idSub;
            w.AddObject(1, false, std::to_string(i) + "," + std::to_string(idSub) + "," + rest);
            w.AddSection3(1, p, q);
        }
        ProgressExecute(i);
    }
    ProgressExecuteZero();
    frame.Finish();
}

// ---- nodes and lists ------------------------------------------------------------------------

void TNetwork::ExportNodes(const std::string& filename, TGISFormat GF) {
    CheckOpen();
    TExportFrame frame(*this, filename, GF);
    TGISWriter& w = frame.W();
    w.StartHeader(2, otPoint);
    w.AddField("ID", gfInteger, 9, 0);
    w.AddField("Degree", gfSmallInt, 2, 0);
    SetProgressWindow(*this, FNodeCount);
    for (int32_t n = 1; n <= FNodeCount; ++n) {
        // The symbol is set on the writer before the point is added. Degrees 1 to 4 each have
        // their own; degree 0 and everything above 4 share the default.
        const int32_t d = Degree_raw(n);
        switch (d) {
            case 1: w.Symbol = MakeMISymbol(34, 255, 10); break;
            case 2: w.Symbol = MakeMISymbol(34, 0, 5); break;
            case 3: w.Symbol = MakeMISymbol(34, 16711680, 7); break;
            case 4: w.Symbol = MakeMISymbol(34, 16711935, 7); break;
            default: w.Symbol = MakeMISymbol(34, 16776960, 7); break;
        }
        w.AddPoint(FX[static_cast<size_t>(n)], FY[static_cast<size_t>(n)],
                   std::to_string(n) + "," + std::to_string(d));
        ProgressExecute(n);
    }
    ProgressExecuteZero();
    frame.Finish();
}

void TNetwork::ExportNodeList(const std::string& filename, TGISFormat GF, const TIntegerList& NL) {
    CheckOpen();
    // Checked before the file is made: a node outside the network would read
    // past the coordinate arrays.
    CheckNodeList(NL);
    TExportFrame frame(*this, filename, GF);
    TGISWriter& w = frame.W();
    w.StartHeader(1, otPoint);
    w.AddField("Node", gfInteger, 9, 0);
    SetProgressWindow(*this, NL.Count());
    // Points come out in list order, and a node listed twice is written twice.
    for (int32_t i = 0; i < NL.Count(); ++i) {
        w.AddPoint2(Node2Coordinate_raw(NL[i]), std::to_string(NL[i]));
        ProgressExecute(i + 1);
    }
    ProgressExecuteZero();
    frame.Finish();
}

void TNetwork::ExportLocationList(const std::string& filename, TGISFormat GF, const TLocationList& LL) {
    CheckOpen();
    if (LL.Count() == 0) throw Exception("Locationlist is empty");
    // Link 0 is an item that carries only its point.
    for (int32_t i = 0; i < LL.Count(); ++i) {
        // The test lets 0 through although the message speaks of 1 as the lowest link.
        const int32_t link = LL[i].loc.link;
        if (link < 0 || link > FLinkCount)
            throw EOutOfRange(Format("Location (link) at index %d in list, %d, must be between 1 and %d",
                                     {i, link, FLinkCount}));
        // A point that is infinite or NaN is refused before any output is begun.
        if (!std::isfinite(LL[i].P.x) || !std::isfinite(LL[i].P.y))
            throw EOutOfRange(Format("Location at index %d in list has no valid point", {i}));
    }
    TExportFrame frame(*this, filename, GF);
    TGISWriter& w = frame.W();
    w.StartHeader(2, otPoint);
    w.AddField("Link", gfInteger, 9, 0);
    w.AddField("Percent", gfFloat, 0, 0);
    SetProgressWindow(*this, LL.Count());
    for (int32_t i = 0; i < LL.Count(); ++i) {
        w.AddPoint2(LL[i].P, std::to_string(LL[i].loc.link) + "," + FloatToStrInvariant(LL[i].loc.percent));
        ProgressExecute(i + 1);
    }
    ProgressExecuteZero();
    frame.Finish();
}

// ---- polygon generation and traffic -------------------------------------------------------------

void TNetwork::ExportPolyGeneration(const std::string& filename, TGISFormat GF, const TPolyGeneration& Poly) {
    CheckOpen();
    // Two separate outputs are made, while the network keeps a single GeoJSON text that the second
    // Finish would replace.
    if (GF == gfArray || GF == gfGeoJSON)
        throw Exception("Array/GeoJSON format is not possible in ExportPolyGeneration");
    {
        // The inner block ends this frame's life before the second one starts, so a failure in the
        // second output leaves the finished start points in place.
        TExportFrame frame(*this, filename + "_StartPoints", GF, false);
        TGISWriter& w = frame.W();
        w.StartHeader(1, otPoint);
        w.AddField("ID", gfInteger, 0, 0);
        // IDs are positions in StartPoints, counted from 0.
        for (size_t i = 0; i < Poly.StartPoints.size(); ++i) w.AddPoint2(Poly.StartPoints[i], std::to_string(i));
        frame.Finish();
    }
    TExportFrame frame(*this, filename + "_CoordCostSite", GF, false);
    TGISWriter& w = frame.W();
    w.StartHeader(3, otPoint);
    w.AddField("ID", gfInteger, 0, 0);
    w.AddField("Cost", gfFloat, 0, 0);
    w.AddField("Site", gfInteger, 0, 0);
    const TCoordCostSiteList& sites = Poly.CoordCostSiteList;
    // The ID is again the position from 0, here in the list of coordinates, costs and sites.
    for (int32_t i = 0; i < sites.Count(); ++i)
        w.AddPoint2(sites[i].P, std::to_string(i) + "," + FloatToStrInvariant(static_cast<double>(sites[i].Cost)) +
                                    "," + std::to_string(sites[i].Site));
    frame.Finish();
}

void TNetwork::ExportTrafficList(const std::string& filename, TGISFormat GF, const TTrafficList& TL, bool lines) {
    CheckOpen();
    TExportFrame frame(*this, filename, GF);
    TGISWriter& w = frame.W();
    if (lines) {
        w.StartHeader(2, otPline);
        w.AddField("ID", gfInteger, 9, 0);
        w.AddField("Volume", gfFloat, 0, 0);
        // One line per list item with its index from 0 as ID; an empty list gives an output with
        // only a header.
        for (int32_t i = 0; i < TL.Count(); ++i)
            w.AddLine2(TL[i].P1, TL[i].P2,
                       std::to_string(i) + "," + FloatToStrInvariant(static_cast<double>(TL[i].Volume)));
    } else {
        w.StartHeader(3, otPoint);
        w.AddField("ID", gfInteger, 9, 0);
        w.AddField("OriginDest", gfChar, 1, 0);
        w.AddField("Volume", gfFloat, 0, 0);
        for (int32_t i = 0; i < TL.Count(); ++i) {
            const std::string volume = FloatToStrInvariant(static_cast<double>(TL[i].Volume));
            // Each item gives two points with the same ID and volume, told apart by O for P1 and D
            // for P2. The letters are quoted because the column is text.
            w.AddPoint2(TL[i].P1, std::to_string(i) + ",\"O\"," + volume);
            w.AddPoint2(TL[i].P2, std::to_string(i) + ",\"D\"," + volume);
        }
    }
    frame.Finish();
}

}  // namespace tarnex
