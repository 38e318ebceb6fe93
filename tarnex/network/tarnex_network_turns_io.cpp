// Turn-restriction sets in and out of files: the text import with external
// ids and mandatory turns, the text export with external ids and the GIS
// layer of a set.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "gis/tarnex_textfilewriter.h"
#include "network/tarnex_externid.h"
#include "network/tarnex_network.h"
#include "network/tarnex_network_exportframe.h"
#include "network/tarnex_network_turns.h"
#include "network/tarnex_turn.h"

namespace tarnex {

namespace {

// Constant-initialised, so a registration from another file's static
// initialiser finds it ready whatever the order of initialisation.
std::atomic<TNetwork::TNearestNodeDefault> gTurnImportNearestNode{nullptr};

}  // namespace

// The default is shared by all networks in the process. TurnImportTxt turns to it for a line of
// type 2 when the network has no TurnImportNearestNode of its own.
void TNetwork::SetTurnImportNearestNodeDefault(TNearestNodeDefault F) noexcept { gTurnImportNearestNode.store(F); }

// Null until a default has been registered, so the result needs a test before it is called.
TNetwork::TNearestNodeDefault TNetwork::TurnImportNearestNodeDefault() noexcept { return gTurnImportNearestNode.load(); }

// ---- drawing a restriction ------------------------------------------------------------

std::vector<TFloatPointArrayEx> RestrictionParts(const TNetwork& nw, const TIntegerList& links) {
    // Builds one polyline per link in travel order: the first starts halfway along its link, the
    // last ends halfway along its link, and those between are drawn whole. Fewer than two links
    // give an empty list, which TurnExportGIS takes as nothing to draw.
    std::vector<TFloatPointArrayEx> parts;
    const int32_t count = links.Count();
    if (count < 2) return parts;
    auto isEndOf = [&](int32_t node, int32_t link) {
        return nw.Fromnode[static_cast<size_t>(link)] == node || nw.tonode[static_cast<size_t>(link)] == node;
    };
    TFloatPointArrayEx P;
    for (int32_t j = 0; j < count; ++j) {
        const int32_t link = links[j];
        const auto l = static_cast<size_t>(link);
        nw.GetGISSection_raw(link, P);
        // Ten metres as a share of the link, a quarter for links under 40 m.
        const double s = std::min(0.25, 10 / (static_cast<double>(nw.FLength[l]) * 1000));
        TFloatPointArrayEx part;
        if (j == 0) {
            // The turn leaves at the to-end if that node touches the next link, otherwise at the
            // from-end. With a length of 0.2, s is min(0.25, 10 / 200) = 0.05, so the part runs
            // from 0.5 to 0.95, or from 0.5 to 0.05.
            nw.ExtractSection_raw1(P, 0.5, isEndOf(nw.tonode[l], links[1]) ? 1 - s : s, part);
        } else if (j == count - 1) {
            // Mirror image of the first link: it starts a share s past the node shared with the
            // previous link and stops at the middle.
            nw.ExtractSection_raw1(P, isEndOf(nw.Fromnode[l], links[j - 1]) ? s : 1 - s, 0.5, part);
        } else {
            // Pnt is cut to Count points before the swap, so that no spare elements end up among
            // the used ones. A link whose from-end touches the next link is stored against the
            // direction of travel and has to be turned round.
            part = P;
            part.Pnt.resize(static_cast<size_t>(part.Count));
            if (isEndOf(nw.Fromnode[l], links[j + 1])) TNetwork::SwapList(part);
        }
        // Starting each later part at the last point of the one before closes the gaps that s
        // leaves around the nodes. Count is kept apart from Pnt and has to grow with the inserted
        // point.
        if (j > 0) {
            const TFloatPointArrayEx& prev = parts.back();
            part.Pnt.resize(static_cast<size_t>(part.Count));
            part.Pnt.insert(part.Pnt.begin(), prev.Pnt[static_cast<size_t>(prev.Count) - 1]);
            ++part.Count;
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

// ---- text import --------------------------------------------------------------------------

namespace {

// One accepted line of the file, held back until the whole file has passed its checks. The value
// is filled for types 0, 1, 5 and 6 and stays 0 for the others.
struct TImportStep {
    int32_t type = 0;
    TIntegerList links;  // resolved link numbers (0: an unknown external id)
    float value = 0;
};

}  // namespace

// The whole file is read and checked before the set changes: a line that
// needs the external-id index while it is closed, a link number outside the
// network or a line type that cannot be served stops the import with the set
// as it was.
int32_t TNetwork::TurnImportTxt(int32_t index, const std::string& filename) {
    CheckTurnIndex(index);
    const bool extOpen = FexternalID && FexternalID->IsOpen();
    std::vector<TImportStep> steps;
    int32_t restrictions = 0;
    {
        TTurnTextReader reader(filename);
        TTurnTextLine line;
        // A line with external ids does not stop the reading while the index is closed. It is
        // noted here and raised after the loop, so another error further down the file is reported
        // first.
        bool extMissing = false;
        // Errors name the line and the file as the reader's own do.
        auto where = [&](const TTurnTextLine& l, const std::string& what) {
            return Format("%s (line %d of %s)", {what, l.LineNumber, filename});
        };
        auto checkRange = [&](const TTurnTextLine& l, int32_t link) {
            if (link < 1 || link > FLinkCount) {
                // CheckLinkRange supplies the wording of the error; it is caught just to add the
                // line and the file to its text.
                try {
                    CheckLinkRange(link);
                } catch (const EOutOfRange& e) {
                    throw EOutOfRange(where(l, e.what()));
                }
            }
        };
        // The whole field must be a finite number, so 1.5x, an empty field and inf are refused. A
        // leading plus sign is skipped by hand because std::from_chars does not accept one.
        auto coordinate = [&](const TTurnTextLine& l, size_t i) {
            if (i >= l.Fields.size()) throw EConvertError(where(l, Format("Field %d is missing", {static_cast<int64_t>(i)})));
            const std::string& t = l.Fields[i];
            double v = 0;
            const char* b = t.data() + (!t.empty() && t[0] == '+' ? 1 : 0);
            const auto r = std::from_chars(b, t.data() + t.size(), v);
            if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
                throw EConvertError(where(l, "'" + t + "' is not a valid floating point value"));
            return v;
        };
        // An unknown id becomes 0 and not an error; the second pass then drops the restriction
        // that contains it.
        auto extLink = [&](const std::string& id) {
            int32_t link = 0;
            return FexternalID->FindIndex(id, link) ? link : 0;
        };
        // Inside the switch, continue moves on to the next line of the file, so such a line is
        // neither stored nor counted, while break leads to the count and the push below.
        while (reader.Next(line)) {
            const int32_t n = static_cast<int32_t>(line.Fields.size());
            TImportStep step;
            step.type = line.TurnType;
            switch (line.TurnType) {
                case 0:
                case 5:
                    if (!extOpen) {
                        extMissing = true;
                        continue;
                    }
                    // The smallest sequence is a type, two links and a value. With five fields,
                    // fields 1 to 3 are links and the last one is left out of the loop.
                    if (n < 4) continue;
                    step.value = reader.Value(line);
                    for (int32_t k = 1; k <= n - 2; ++k) step.links.Add(extLink(line.Fields[static_cast<size_t>(k)]));
                    break;
                case 1:
                case 6:
                    if (n < 4) continue;
                    step.value = reader.Value(line);
                    for (int32_t k = 1; k <= n - 2; ++k) {
                        const int32_t link = reader.IntegerField(line, static_cast<size_t>(k));
                        checkRange(line, link);
                        step.links.Add(link);
                    }
                    break;
                case 2: {
                    // The shared default is loaded once, so the pointer tested for null is the
                    // same one that is called, even if another thread changes the registration in
                    // between. The network's own function goes first.
                    const TNearestNodeDefault fallback = TurnImportNearestNodeDefault();
                    if (!TurnImportNearestNode && !fallback)
                        throw Exception(
                            where(line, "TurnImport: turns at the node nearest to a point (type 2) are not available"));
                    const TFloatPoint P{coordinate(line, 1), coordinate(line, 2)};
                    CheckCoordinate(P);
                    const int32_t node = TurnImportNearestNode ? TurnImportNearestNode(*this, P) : fallback(*this, P);
                    CheckNode(node);
                    // TurnStandard's own degree checks, made before the set changes.
                    const int32_t d = Degree_raw(node);
                    if (d < 4) throw EWrongDegree(Format("Degree for node should be >=4 (is %d)", {d}));
                    if (d % 2 != 0) throw EWrongDegree(Format("Degree for node should be even (is %d)", {d}));
                    step.links.Add(node);  // the node, not a link
                    break;
                }
                case 3:
                    if (!extOpen) {
                        extMissing = true;
                        continue;
                    }
                    if (n < 3) continue;
                    step.links.Add(extLink(line.Fields[1]));
                    step.links.Add(extLink(line.Fields[2]));
                    break;
                case 4: {
                    if (n < 3) continue;
                    const int32_t l1 = reader.IntegerField(line, 1), l2 = reader.IntegerField(line, 2);
                    // A zero link skips the line silently. This test has to come before
                    // checkRange, which would turn the zero into an error.
                    if (l1 == 0 || l2 == 0) continue;
                    checkRange(line, l1);
                    checkRange(line, l2);
                    step.links.Add(l1);
                    step.links.Add(l2);
                    break;
                }
                // Lines of any other type are passed over without an error and do not count.
                default: continue;
            }
            // Counts accepted lines, including those that the second pass leaves out because of an
            // unknown external id. The return value can therefore exceed the number of
            // restrictions added.
            ++restrictions;
            steps.push_back(std::move(step));
        }
        if (extMissing) throw Exception("TurnImport: External ID not opened");
    }

    // From here on the set is changed; the loop above has only collected steps.
    TTurnRestrictions& set = *FTurnList[static_cast<size_t>(index)];
    const TTurnGuards guards{*this};
    SetProgressStart(0);
    SetProgressStop(100);
    // Progress counts steps, whether or not they are applied, so skipped ones still carry it to
    // the end.
    SetProgressMaxValue(static_cast<double>(steps.size()));
    int32_t done = 0;
    for (const TImportStep& step : steps) {
        // One unknown link drops the entire restriction: 12, 0, 18 is not shortened to 12, 18,
        // which would forbid or charge a different movement.
        const bool known = std::find(step.links.begin(), step.links.end(), 0) == step.links.end();
        if (known) {
            if (step.type == 2)
                TurnStandard(index, step.links[0]);
            else if (step.type == 3 || step.type == 4)
                TurnMandatory_raw(index, step.links[0], step.links[1], true);
            else
                guards.AddSequence(set, step.links, step.value);
        }
        ProgressExecute(++done);
    }
    ProgressExecuteZero();
    return restrictions;
}

// ---- text export with external ids ------------------------------------------------------------

void TNetwork::TurnExportTxt2(int32_t index, const std::string& filename) const {
    // The set and the external-id index are settled before the file is created, so a closed index
    // does not touch an existing file of that name.
    const TTurnRestrictions& set = TurnSet(index);
    CheckExternalOpen();
    try {
        TTextFileWriter out(filename, CP_UTF8, false);
        out.writeln(TurnFileComment);
        TIntegerList ids;
        std::string line;
        for (int32_t L = 1; L <= FLinkCount; ++L) {
            // The list is reused from link to link and emptied before each query.
            ids.Clear();
            if (!set.GetList(L, ids)) continue;
            for (const int32_t id : ids) {
                const TTurnRestriction& r = set.GetTR(id);
                // Two links are written as type 0 and longer sequences as type 5, both of which
                // TurnImportTxt reads back through the same branch. Links A7 and B3 with value 2.5
                // give the type 0, both ids and 2.500 padded to eight characters; any negative
                // value is written as -1.
                line = r.links.Count() == 2 ? "0 " : "5 ";
                for (const int32_t link : r.links) {
                    line += FexternalID->FindExternalid(link);
                    line += ' ';
                }
                line += r.value < 0 ? std::string("-1") : Format("%8.3f", {static_cast<double>(r.value)});
                out.writeln(line);
            }
        }
        // Closing inside the try block means that an error raised at this point also removes the
        // file. In the handler the writer has already been destroyed.
        out.Close();
    } catch (...) {
        std::remove(filename.c_str());
        throw;
    }
}

// ---- GIS layer of a set -----------------------------------------------------------------------------

void TNetwork::TurnExportGIS(int32_t index, const std::string& filename, TGISFormat GF) {
    const TTurnRestrictions& set = TurnSet(index);
    TExportFrame frame(*this, filename, GF);
    TGISWriter& w = frame.W();
    w.SetOptimizePLinesSections(true);
    w.StartHeader(3, otPline);
    // Despite its name this field receives the number of links in the restriction, not a distance.
    w.AddField("Length", gfInteger, 8, 0);
    w.AddField("TurnCost", gfFloat, 0, 0);
    w.AddField("Links", gfChar, 250, 0);
    TIntegerList ids;
    for (int32_t L = 1; L <= FLinkCount; ++L) {
        ids.Clear();
        if (!set.GetList(L, ids)) continue;
        for (const int32_t id : ids) {
            const TTurnRestriction& r = set.GetTR(id);
            const auto parts = RestrictionParts(*this, r.links);
            if (parts.empty()) continue;
            std::string links;
            // The link numbers are joined by commas, which also separate the attributes, so the
            // list has to be quoted. Links 12, 15 and 18 with value 2.5 give 3, then 2.5, then the
            // quoted 12,15,18.
            for (const int32_t link : r.links) links += (links.empty() ? "" : ",") + std::to_string(link);
            // The object is announced with as many sections as it has links. RestrictionParts
            // returns exactly one part per link here, so the sections added below, numbered from
            // 1, match that count.
            w.AddObject(r.links.Count(), false,
                        std::to_string(r.links.Count()) + "," + FloatToStrInvariant(static_cast<double>(r.value)) +
                            "," + QuotedAttribute(links));
            for (size_t j = 0; j < parts.size(); ++j) w.AddSection(static_cast<int32_t>(j) + 1, parts[j]);
        }
    }
    frame.Finish();
}

}  // namespace tarnex
