/*
 * Gathers lost values per thread: living TLostText objects form a stack linked through FOuter, and
 * Add reaches only the top one.
 */
#include "Kelvane.LostText.h"

#include "foundation/tarnex_format.h"

namespace kelvane {

namespace {

thread_local TLostText* tLostText = nullptr;

}  // namespace

std::string LostTextNote(const tarnex::TGISTextLoss& ALoss) {
    std::string note;
    for (const tarnex::TGISLostField& f : ALoss.Fields()) {
        if (!note.empty()) note += '\n';
        note += f.Count == 1 ? tarnex::Format(MsgLostTextOne, {f.Field, f.First})
                             : tarnex::Format(MsgLostTextMany, {f.Count, f.Field, f.First});
    }
    return note;
}

TLostText::TLostText() : FOuter(tLostText) { tLostText = this; }

// Restores the outer collector, so objects must end in reverse order on their own thread. The
// inner one's losses are not passed outwards.
TLostText::~TLostText() { tLostText = FOuter; }

void TLostText::Add(const tarnex::TGISTextLoss& ALoss) {
    if (tLostText) tLostText->FLoss.Merge(ALoss);
}

}  // namespace kelvane
