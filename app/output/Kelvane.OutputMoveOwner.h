// The run that owns an output move, as written in the move's journal, and
// whether it may still be moving.
//
// Where the file system refuses locks, nothing but the journal tells a
// killed run's move from one still going, so the journal names its run:
// the machine, the machine's boot (a random id the kernel makes at each
// start), the process id, the process's start time and its process id
// space (a container or a sandbox has one of its own). In this boot and
// id space, a process with that id and start time that has not ended is
// the run; none means it ended (the start time tells a later process given
// the same id). Everywhere else nothing here tells: another machine, or one
// of the same name (host names repeat, so another boot may be another
// machine), another id space, a process that /proc hides (hidepid), an
// owner written without its id space, or a /proc that is not of this
// process's id space (a sandbox that made an id space of its own and kept
// the host's /proc, where the owner's id names another process). Such a
// run is taken as going: taking a live run for an ended one would have two
// runs move into one folder.
//
// A journal, a claim or a hidden folder that names this very process is in
// use while this process holds it (a run on another thread); once let go
// of (a move that failed left its journal), its run is over as that of a
// process that ended, and the program's next run finishes it.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvane {

struct TMoveOwner {
    std::string Host;
    std::string Boot;
    int64_t Pid = 0;
    uint64_t Start = 0;
    // The inode of the process id space (/proc/self/ns/pid); empty where
    // not known.
    std::string PidSpace;
};

enum class TOwnerState { osEnded, osGoing, osUnknown };

// The most a file naming a run holds (a hidden folder's owner file, a
// claim): one owner line, whose host name is at most 255 bytes.
inline constexpr size_t MaxOwnerFileSize = 1024;

// This process.
TMoveOwner ThisMoveOwner();

// One line of text without its line end, and back; false when AText is
// not one.
std::string MoveOwnerText(const TMoveOwner& AOwner);
bool ParseMoveOwner(const std::string& AText, TMoveOwner& AOwner);

// osUnknown where nothing tells (see above).
TOwnerState MoveOwnerState(const TMoveOwner& AOwner);

// True when AOwner names this process.
bool IsThisProcess(const TMoveOwner& AOwner);

// The state of the run AOwner that made AFile (a journal, a claim, a
// hidden folder): as MoveOwnerState, but for this process whether it holds
// AFile (TInUse).
TOwnerState FileOwnerState(const TMoveOwner& AOwner, const struct stat& AFile);

// True while this process holds AFile (TInUse).
bool IsInUse(const struct stat& AFile);

// While one lives, the file or folder it was made for is in use by this
// process (by its device and inode).
class TInUse {
public:
    TInUse() = default;
    ~TInUse() { Clear(); }
    TInUse(const TInUse&) = delete;
    TInUse& operator=(const TInUse&) = delete;

    void Mark(const struct stat& AFile);
    void Clear() noexcept;

private:
    bool FMarked = false;
    dev_t FDev = 0;
    ino_t FIno = 0;
};

// Test use only: the folder where MoveOwnerState looks for other processes
// ("/proc"), so that a test can play one that hides them.
extern std::string MoveOwnerProcFolder;

// "process 1234 on host", for messages.
std::string DescribeMoveOwner(const TMoveOwner& AOwner);

}  // namespace kelvane
