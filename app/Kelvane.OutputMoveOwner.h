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
// machine), another id space, a process that /proc hides (hidepid), or an
// owner written without its id space. Such a run is taken as going: taking
// a live run for an ended one would have two runs move into one folder.
#pragma once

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

// This process.
TMoveOwner ThisMoveOwner();

// One line of text without its line end, and back; false when AText is
// not one.
std::string MoveOwnerText(const TMoveOwner& AOwner);
bool ParseMoveOwner(const std::string& AText, TMoveOwner& AOwner);

// osUnknown where nothing tells (see above).
TOwnerState MoveOwnerState(const TMoveOwner& AOwner);

// Test use only: the folder where MoveOwnerState looks for other processes
// ("/proc"), so that a test can play one that hides them.
extern std::string MoveOwnerProcFolder;

// "process 1234 on host", for messages.
std::string DescribeMoveOwner(const TMoveOwner& AOwner);

}  // namespace kelvane
