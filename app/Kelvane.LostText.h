// Values an output could not hold whole. The outputs are written in the
// network's code page, which may lack characters of the tables' IDs and
// names; the writers put "?" in their place and count them
// (tarnex::TGISTextLoss). A run collects what its outputs lost, and the page
// says it beside its end message, and the log with it, so that a run which
// changed IDs is not passed off as one that wrote them.
#pragma once

#include <string>

#include "gis/tarnex_gistextloss.h"

namespace kelvane {

// One line per field; %s the field, %d the count, the last %s the first
// such value as it was.
inline constexpr const char* MsgLostTextOne =
    "1 value in field %s lost characters the output's code page cannot hold: %s";
inline constexpr const char* MsgLostTextMany =
    "%d values in field %s lost characters the output's code page cannot hold; the first: %s";

// The lines of ALoss; "" when it is empty.
std::string LostTextNote(const tarnex::TGISTextLoss& ALoss);

// While one lives on a thread, the outputs put in place there (TStagedOutput)
// add what they lost to it; an inner one hides an outer one.
class TLostText {
public:
    TLostText();
    ~TLostText();
    TLostText(const TLostText&) = delete;
    TLostText& operator=(const TLostText&) = delete;

    const tarnex::TGISTextLoss& Loss() const { return FLoss; }
    // LostTextNote(Loss()).
    std::string Note() const { return LostTextNote(FLoss); }

    // Adds ALoss to the innermost TLostText of this thread, if any.
    static void Add(const tarnex::TGISTextLoss& ALoss);

private:
    TLostText* FOuter;
    tarnex::TGISTextLoss FLoss;
};

}  // namespace kelvane
