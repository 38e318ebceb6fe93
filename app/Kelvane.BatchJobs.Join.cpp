/*
 * Snaps each point of a table to the network and writes one row per record, as a line from the
 * point to the place found or as a row without geometry. ExecuteJob checks the table and the skip
 * set before it creates the output, then reads, searches and writes record by record. All searches
 * share one search object, whose skip set is swapped for a name-restricted search and put back
 * afterwards. The rows go to a staged file, which takes its final name only after the writer is
 * closed.
 */
#include "Kelvane.BatchJobs.Join.h"

#include "Kelvane.Connection.h"
#include "Kelvane.Network.h"
#include "foundation/tarnex_format.h"
#include "network/tarnex_network.h"
#include "output/Kelvane.StagedOutput.h"
#include "search/tarnex_spatialsearch.h"

namespace kelvane {

// The values carry no field names, so their order must stay that of the AddField calls in
// CreateJoinWriter. ID A7 on link 12 at 0.25, distance 3.5, side 1, with a match gives
// "A7",12,0.25,3.5,1,1.
std::string JoinRowText(const std::string& AID, int32_t ALink, double APercent, double ADistance, int32_t ASide,
                        bool AMatch) {
    std::string s = QuotedCommaItem(AID);
    s += ',';
    s += std::to_string(ALink);
    s += ',';
    s += tarnex::FloatToStrInvariant(APercent);
    s += ',';
    s += tarnex::FloatToStrInvariant(ADistance);
    s += ',';
    s += std::to_string(ASide);
    s += AMatch ? ",1" : ",0";
    return s;
}

std::unique_ptr<tarnex::TGISWriter> CreateJoinWriter(const tarnex::TNetwork& ANetwork, const std::string& AOutput,
                                                     tarnex::TGISFormat AFormat) {
    std::unique_ptr<tarnex::TGISWriter> w = ANetwork.GISoutputInit(AOutput, AFormat);
    // The 6 must equal the number of AddField calls below.
    w->StartHeader(6, tarnex::otPline);
    w->AddField(JoinFieldPointID, tarnex::gfChar, 50, 0);
    w->AddField(JoinFieldLinkID, tarnex::gfInteger, 0, 0);
    w->AddField(JoinFieldLinkPercent, tarnex::gfFloat, 0, 0);
    w->AddField(JoinFieldDistance, tarnex::gfFloat, 0, 0);
    w->AddField(JoinFieldSideOfRoad, tarnex::gfSmallInt, 0, 0);
    w->AddField(JoinFieldStreetNameMatch, tarnex::gfLogical, 0, 0);
    return w;
}

TKelvaneSpatialJoin::TKelvaneSpatialJoin(TKelvaneNetwork& ANetwork) : TKelvaneThreadJob(ANetwork) {
    FCancelledLog = "Spatial Join Cancelled";
}

namespace {

struct TFound {
    tarnex::TLocation Loc;
    int32_t Side = 0;
    double Distance = -1;
    tarnex::TFloatPoint P;
};

}  // namespace

void TKelvaneSpatialJoin::ExecuteJob() {
    if (!FTable) throw tarnex::Exception("No input table");
    if (RefuseWithoutPoints(*FTable)) return;
    NoteTableDamage(*FTable);
    PrepareCalculation();
    tarnex::TNetwork& nw = *FNW;
    tarnex::TSpatialSearch& ss = *FSS;
    const tarnex::TBitArray* S = ss.SkipLinks();
    const int32_t links = nw.LinkCount();
    // Nothing to search on: said, and nothing written.
    if (S && S->CountTrue() >= links) return Refuse(AllLinksSkippedMessage);
    const int32_t roadFile = FNetwork->RoadName;

    // Made after the first report, which reads a cancel of the set-up
    // before any row, so that an earlier file stays. Written aside and put
    // in place at the end (after an error, with the rows written so far).
    std::unique_ptr<TStagedOutput> output;
    // Declared after output, so that on unwinding the writer is destroyed before the staged file
    // it writes to.
    std::unique_ptr<tarnex::TGISWriter> w;

    const auto search = [&](const tarnex::TFloatPoint& P, const tarnex::TBitArray* Skip) {
        TFound f;
        ss.SetSkipLinks(Skip);
        ss.NearestLocation(P, f.Loc, f.Side, f.Distance, f.P);
        // Puts the job's own skip set back, so that the search object does not keep a pointer to
        // B, which is refilled for later records and ends with the try block.
        ss.SetSkipLinks(S);
        return f;
    };
    const auto write = [&](const std::string& ID, const tarnex::TFloatPoint& P, const TFound* f, bool match) {
        // A search that found no link ends in the same row as a record without a point: link -1,
        // distance -1 and match 0, whatever match the caller passed.
        if (f && f->Loc.link > 0) {
            w->AddLine2(P, f->P, JoinRowText(ID, f->Loc.link, f->Loc.percent, f->Distance, f->Side, match));
        } else {
            // No place on the network: a row without geometry.
            w->AddObject(0, false, JoinRowText(ID, -1, 0, -1, 0, false));
        }
    };

    FTable->Scan();
    // Only the fields the join uses are read.
    FTable->OpenReading({FField, FStreetNameField});
    try {
        StartProgress(FTable->RecordCount(true));
        LocalOnProgress(nullptr, 0, FCancel);
        if (FCancel) {
            FTable->Close();
            MarkCancelled();
            return;
        }
        output = std::make_unique<TStagedOutput>(FOutput, FOutputFormat);
        w = CreateJoinWriter(nw, output->Path(), FOutputFormat);
        tarnex::TBitArray B;
        for (; !FTable->Eof(); FTable->Next()) {
            const std::string id = FTable->GetFieldByName(FField).AsString();
            const bool point = FTable->FieldIsPoint();
            const tarnex::TFloatPoint P = FTable->FieldP();
            const std::string street =
                FStreetNameField.empty() ? std::string() : FTable->GetFieldByName(FStreetNameField).AsString();
            if (!point) {
                // NULL or another geometry: nothing to search from.
                write(id, P, nullptr, false);
            } else if (FMatchStreetName) {
                const int32_t nameId = nw.RoadName2RoadNameID(roadFile, street, true);
                // A street name the network does not know restricts nothing: the nearest link of
                // any name is taken, with match 0.
                if (nameId == -1) {
                    const TFound f = search(P, S);
                    write(id, P, &f, false);
                } else {
                    // Links count from 1, so the set has one bit more than there are links and bit
                    // 0 stands for none.
                    B.SetSize(static_cast<int64_t>(links) + 1);
                    B.SetAllFalse();
                    nw.Select(B, 0, 31, 0, 5, roadFile, nameId, 2, 2, 2, 2, 2, 2, 2, 2);
                    // Turns the selected links into the links to skip. With 5 links and the name
                    // on 2 and 3, inverting gives 0, 1, 4 and 5; clearing bit 0 leaves 3 skipped,
                    // fewer than 5, so a search is worthwhile. If S skips 2 and 3 as well, all 5
                    // are skipped and the row gets no geometry.
                    B.P_Not();
                    B.SetBit(0, false);
                    if (S) B.P_Or(*S);
                    if (B.CountTrue() < links) {
                        const TFound f = search(P, &B);
                        write(id, P, &f, true);
                    } else {
                        write(id, P, nullptr, false);
                    }
                }
            } else {
                const TFound f = search(P, S);
                bool match = false;
                if (!FStreetNameField.empty() && f.Loc.link > 0) {
                    const int32_t nameId = nw.RoadName2RoadNameID(roadFile, street, true);
                    // Here the name does not steer the search, it is only compared with that of
                    // the link found. The test for -1 keeps an unknown name from equalling a link
                    // whose name ID is -1 too.
                    match = nameId != -1 && nameId == nw.Link2RoadNameID(roadFile, f.Loc.link);
                }
                write(id, P, &f, match);
            }
            if (!Progress()) {
                // Only a cancel that leaves records undone makes the file partial.
                FTable->Next();
                if (!FTable->Eof()) MarkPartial();
                break;
            }
        }
    } catch (...) {
        FTable->Close();
        // The rows written so far stay, in a file that is closed properly.
        try {
            // The writer is null when the error came before it was created. An error from Close is
            // swallowed so that the first one is rethrown.
            if (w) w->Close();
        } catch (...) {
        }
        throw;
    }
    FTable->Close();
    // Closed before Commit, so that the file put in place is complete; a run cancelled midway
    // comes through here too and keeps its rows.
    w->Close();
    output->Commit();
}

}  // namespace kelvane
