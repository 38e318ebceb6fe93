// The text of an output move journal (Kelvane.OutputMove.h): written by a
// put-in-place, read back by the run that finishes a move a killed run
// began. What a run reads is followed only when it is exactly what a
// put-in-place writes:
//   kelvane output move 2
//   owner <the run, Kelvane.OutputMoveOwner.h>
//   from <the run's hidden folder>
//   move <a file of the output>        one line for each file the run made
//   remove <a file of the output>      one line for each file of the earlier output that goes
//   end
// The files are those of one output (its name with one extension each),
// each named once; what is removed is a file of an earlier output of the
// same format (its extensions in the order the format lists them) that the
// run did not make, in any spelling; and a journal moves or removes at
// least one file. Anything else is damaged: no run of this code wrote it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Kelvane.OutputMove.h"
#include "Kelvane.OutputMoveOwner.h"

namespace kelvane {

// The most a journal holds: what a put-in-place of the largest output it
// makes writes. A put-in-place refuses to write a longer one.
inline constexpr size_t MaxJournalSize = 16 * 1024;

// A journal as read.
struct TJournal {
    enum TKind {
        jkCut,      // what a run writing it, or killed while it did, leaves: nothing moved yet
        jkDamaged,  // not what this code writes (Why: what is wrong)
        jkWhole     // written to its end
    };
    TKind Kind = jkCut;
    std::string Why;
    TOutputMove Move;
    // The output whose files it moves and removes.
    std::string Stem;
    TMoveOwner Owner;
    bool HasOwner = false;
    // The bytes read, to tell whether it changed.
    std::string Text;
};

// The journal's text read: whole, cut (a beginning of a whole one), or
// damaged. Only the text is judged here, not the files it names.
TJournal ParseJournal(const std::string& AText);

// Marks AJournal damaged for AWhy.
TJournal Damaged(TJournal AJournal, const std::string& AWhy);

// The journal's first lines, written when it is made; the rest follows once
// the move is known.
std::string JournalHeadText();
std::string JournalMoveText(const TOutputMove& AMove);

// The output a file of it belongs to: its name without the one extension
// the writers add; empty when AName is no such name.
std::string StemOf(const std::string& AName);

// True when A and B are one name to a file system that ignores letter case.
bool SameNameIgnoringCase(const std::string& A, const std::string& B);

}  // namespace kelvane
