// What a put-in-place may replace or remove of the earlier files in the
// output folder, looked at before anything moves: a file this user cannot
// replace (another user's in a folder whose sticky bit lets only a file's
// owner replace it, a file its owner made read-only, something that is no
// plain file)
// would stop the moves half way, with a mixed output and a journal no run
// can finish. So such a file stops the run before its first move, and the
// message says which file, whose it is and what to do. Where another
// user's file may be replaced (a group's folder), it is, and the job's note
// and the log say whose files went.
#pragma once

#include <string>
#include <vector>

namespace kelvane {

// The note and log line naming the other users' files a put-in-place
// replaced or removed, followed by "path (user name)" of each.
inline constexpr const char* MsgReplacedOthersFiles = "Replaced or removed files of other users: ";

// The end of a refusal that changed nothing (a run of several outputs that
// put some in place says which instead, Kelvane.OutputSeries.h).
inline constexpr const char* MsgNothingChanged = ". Nothing was changed";

// What the look at the earlier files found.
struct TReplaceCheck {
    // Why the output cannot be put in place; empty when it can.
    std::string Blocked;
    // The files of other users that it replaces or removes, "path (user
    // name)".
    std::vector<std::string> Others;
};

// Looks at ANames (names in the folder AFolderFd, shown as AFolder) that a
// put-in-place of the output AOutput would replace or remove; names that
// are not there are skipped.
TReplaceCheck CheckReplaceable(int AFolderFd, const std::string& AFolder, const std::string& AOutput,
                               const std::vector<std::string>& ANames);

// While one lives on a thread, it lists the files of other users that the
// outputs put in place there replaced or removed; an inner one hides an
// outer one.
class TReplacedOfOthers {
public:
    TReplacedOfOthers();
    ~TReplacedOfOthers();
    TReplacedOfOthers(const TReplacedOfOthers&) = delete;
    TReplacedOfOthers& operator=(const TReplacedOfOthers&) = delete;

    const std::vector<std::string>& Files() const { return FFiles; }
    // MsgReplacedOthersFiles with the files; "" when there are none.
    std::string Note() const;

    // Adds AFiles to the innermost one of this thread, whose run says them;
    // without one they are logged here.
    static void Add(const std::vector<std::string>& AFiles);

private:
    TReplacedOfOthers* FOuter;
    std::vector<std::string> FFiles;
};

}  // namespace kelvane
