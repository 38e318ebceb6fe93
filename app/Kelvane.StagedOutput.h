// An output written aside and put in place at the end, so that a run which
// wrote nothing leaves an earlier output of the same name as it was.
//
// The writers create their files when they start, before the first record,
// and one output may be several files (MIF and MID; SHP, SHX, DBF and PRJ;
// the files of a TAB table). So the run writes into a folder of its own
// beside the output, under the output's own name (the files hold the same
// bytes as when written in place), and Commit moves every file it made over
// the ones of the same name; Discard removes them.
#pragma once

#include <string>

namespace kelvane {

class TStagedOutput {
public:
    // AOutput: the output's path without extension. When no folder can be
    // made beside it, the run writes in place (Path() is AOutput), so that
    // the writer says what is wrong with the folder.
    explicit TStagedOutput(const std::string& AOutput);
    // Commits what is there, as a run that ended in an error leaves the
    // records written so far; errors here are only logged.
    ~TStagedOutput();
    TStagedOutput(const TStagedOutput&) = delete;
    TStagedOutput& operator=(const TStagedOutput&) = delete;

    // Where the run writes: a path without extension.
    const std::string& Path() const { return FPath; }
    // True when the run made no file (never when it wrote in place).
    bool Empty() const;
    // Moves the run's files over those of the output, then removes the
    // folder. Raises when a file cannot be moved.
    void Commit();
    // Removes the run's files; the output stays as it was.
    void Discard() noexcept;

private:
    std::string FOutput;
    std::string FFolder;  // empty: writing in place
    std::string FPath;
};

}  // namespace kelvane
