/*
 * Reads the text of a move journal back into a TJournal and builds the text to write. ParseJournal
 * goes through the lines once; a line's number and whether a removal has been seen decide what may
 * stand there, and the first name fixes the stem the later ones must share. Text that stops early
 * stays cut, text that breaks a rule goes through Damaged, and only ended text reaches CheckWhole,
 * which judges the moves and removals together. The two writing functions must keep to the order
 * and words the parser accepts.
 */
#include "Kelvane.OutputJournal.h"

#include <algorithm>
#include <cctype>

#include "Kelvane.StagedOutput.h"
#include "gis/tarnex_giswriter.h"

namespace kelvane {

namespace {

constexpr const char* JournalHead = "kelvane output move 2";
constexpr const char* JournalEnd = "end";

// A plain name in the folder: a damaged or planted journal reaches no other
// folder.
bool IsPlainName(const std::string& AName) {
    // A std::string can hold a zero byte, but a system call given c_str() stops at it and would
    // act on another name than the one checked here.
    return !AName.empty() && AName != "." && AName != ".." && AName.find('/') == std::string::npos &&
           AName.find('\0') == std::string::npos;
}

// The extension lists of the output formats: the files of an earlier
// output that a put-in-place removes are those of one of them, in its
// order.
std::vector<std::vector<std::string>> OutputExtensionLists() {
    std::vector<std::vector<std::string>> lists;
    // Takes in the formats whose enum values lie from gfMIF to gfGPX; an extension only a format
    // outside that range has is refused in a removal.
    for (int f = tarnex::gfMIF; f <= tarnex::gfGPX; ++f)
        lists.push_back(tarnex::GISOutputExtensions(static_cast<tarnex::TGISFormat>(f)));
    return lists;
}

bool IsOutputExtension(const std::string& AExt) {
    for (const auto& list : OutputExtensionLists())
        if (std::find(list.begin(), list.end(), AExt) != list.end()) return true;
    return false;
}

// True when AExts are some of one format's extensions, in its order.
bool OfOneFormatInOrder(const std::vector<std::string>& AExts) {
    for (const auto& list : OutputExtensionLists()) {
        // The search goes on from the last match: with a list of .a, .b, .c, the extensions .a, .c
        // pass, while .c, .a fail because nothing after .c matches. No extensions at all pass too,
        // as for a journal that only moves.
        auto at = list.begin();
        bool all = true;
        for (const std::string& ext : AExts) {
            at = std::find(at, list.end(), ext);
            if (at == list.end()) {
                all = false;
                break;
            }
            ++at;
        }
        if (all) return true;
    }
    return false;
}

// With position 0, rfind tries the start of the text only and does not search the rest.
bool BeginsWith(const std::string& AText, const std::string& APrefix) { return AText.rfind(APrefix, 0) == 0; }

// The names a line may begin with at each place of a journal.
std::vector<std::string> ExpectedWords(size_t ALine, bool ARemovals) {
    if (ALine == 0) return {JournalHead};
    if (ALine == 1) return {"owner "};
    if (ALine == 2) return {"from "};
    if (ARemovals) return {"remove ", JournalEnd};
    return {"move ", "remove ", JournalEnd};
}

// One file name of the output: the same output for every name.
bool OfTheOutput(TJournal& AJournal, const std::string& AName) {
    // The first name sets the stem: after roads.mif, roads.mid passes and rivers.mif does not. The
    // comparison is exact, letter case included.
    const std::string stem = StemOf(AName);
    if (stem.empty() || (!AJournal.Stem.empty() && stem != AJournal.Stem)) return false;
    AJournal.Stem = stem;
    return true;
}

bool Named(const std::vector<std::string>& ANames, const std::string& AName) {
    return std::find(ANames.begin(), ANames.end(), AName) != ANames.end();
}

// What a whole journal must be beyond each line: the moves and removals a
// put-in-place makes.
TJournal CheckWhole(TJournal AJournal) {
    const TOutputMove& move = AJournal.Move;
    if (move.Moves.empty() && move.Removals.empty()) return Damaged(AJournal, "it moves and removes nothing");
    std::vector<std::string> exts;
    for (const std::string& name : move.Removals) {
        exts.push_back(name.substr(AJournal.Stem.size()));
        // Case is ignored because, on a file system that does so, removing roads.MIF would delete
        // the roads.mif just moved in.
        if (std::any_of(move.Moves.begin(), move.Moves.end(),
                        [&](const std::string& m) { return SameNameIgnoringCase(m, name); }))
            return Damaged(AJournal, "it removes a file it moves in: " + name);
    }
    if (!OfOneFormatInOrder(exts)) return Damaged(AJournal, "it removes files of no one output format");
    AJournal.Kind = TJournal::jkWhole;
    return AJournal;
}

}  // namespace

std::string StemOf(const std::string& AName) {
    // Only the last dot counts: roads.v2.mif gives roads.v2, while .mif, roads and "roads." give
    // an empty stem.
    const size_t dot = AName.rfind('.');
    if (!IsPlainName(AName) || dot == std::string::npos || dot == 0 || dot + 1 == AName.size()) return {};
    return AName.substr(0, dot);
}

bool SameNameIgnoringCase(const std::string& A, const std::string& B) {
    // The sizes are compared first because std::equal reads as many characters of B as A has.
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Works on a copy that keeps what was read so far, so a caller can still name the owner or the
// stem.
TJournal Damaged(TJournal AJournal, const std::string& AWhy) {
    AJournal.Kind = TJournal::jkDamaged;
    AJournal.Why = AWhy;
    return AJournal;
}

TJournal ParseJournal(const std::string& AText) {
    TJournal journal;
    journal.Text = AText;
    size_t pos = 0;
    bool removals = false, ended = false;
    // Ends without a condition: each pass moves beyond one newline, and the rest without a newline
    // returns.
    for (size_t line = 0;; ++line) {
        const size_t nl = AText.find('\n', pos);
        const std::string text = AText.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (nl == std::string::npos) {
            if (text.empty()) return ended ? CheckWhole(journal) : journal;
            // A last line not yet ended: cut, where it begins as a line of
            // that place may.
            if (ended) return Damaged(journal, "text after its end");
            // Tested both ways: "mov" is the beginning of "move ", and "move roads.m" begins with
            // it. Both are cut, not damaged.
            for (const std::string& word : ExpectedWords(line, removals))
                if (BeginsWith(text, word) || BeginsWith(word, text)) return journal;
            return Damaged(journal, "an unknown line");
        }
        pos = nl + 1;
        if (ended) return Damaged(journal, "text after its end");
        if (line == 0) {
            if (text != JournalHead)
                return Damaged(journal, BeginsWith(text, "kelvane output move ")
                                            ? "written by another version, which does not say whose it is"
                                            : "not an output move journal");
        } else if (line == 1) {
            if (!BeginsWith(text, "owner ") || !ParseMoveOwner(text.substr(6), journal.Owner))
                return Damaged(journal, "no owner");
            // Set only once the owner has been parsed; a journal cut after this line still tells
            // whose it is.
            journal.HasOwner = true;
        } else if (line == 2) {
            const std::string stage = BeginsWith(text, "from ") ? text.substr(5) : std::string();
            if (!IsStagingName(stage)) return Damaged(journal, "it names no hidden folder of a run: " + text);
            journal.Move.Stage = stage;
        } else if (text == JournalEnd) {
            // Does not return yet, so that text after the end is still found.
            ended = true;
        } else if (BeginsWith(text, "move ") && !removals) {
            const std::string name = text.substr(5);
            if (!OfTheOutput(journal, name)) return Damaged(journal, "a file of another output: " + text);
            if (Named(journal.Move.Moves, name)) return Damaged(journal, "a file moved twice: " + text);
            journal.Move.Moves.push_back(name);
        } else if (BeginsWith(text, "remove ")) {
            removals = true;
            const std::string name = text.substr(7);
            // OfTheOutput must run first: in a journal without moves it sets the stem whose length
            // is used to split off the extension.
            if (!OfTheOutput(journal, name) || !IsOutputExtension(name.substr(journal.Stem.size())))
                return Damaged(journal, "a file that is no file of the output: " + text);
            if (Named(journal.Move.Removals, name)) return Damaged(journal, "a file removed twice: " + text);
            journal.Move.Removals.push_back(name);
        } else {
            return Damaged(journal, "an unknown line: " + text);
        }
    }
}

std::string JournalHeadText() {
    // Ends with a newline, so a run killed before the move is known leaves a cut journal with its
    // owner.
    return std::string(JournalHead) + "\nowner " + MoveOwnerText(ThisMoveOwner()) + "\n";
}

std::string JournalMoveText(const TOutputMove& AMove) {
    std::string text = "from " + AMove.Stage + "\n";
    for (const std::string& name : AMove.Moves) text += "move " + name + "\n";
    for (const std::string& name : AMove.Removals) text += "remove " + name + "\n";
    // The end line comes last: text broken off before its newline reads as cut, never as whole.
    return text + JournalEnd + "\n";
}

}  // namespace kelvane
