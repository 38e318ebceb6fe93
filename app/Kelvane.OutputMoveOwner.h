// The run that owns an output move, as written in the move's journal, and
// whether it may still be moving.
//
// Where the file system refuses locks, nothing but the journal tells a
// killed run's move from one still going, so the journal names its run:
// the machine, the machine's boot (a random id the kernel makes at each
// start), the process id and the process's start time. On this machine and
// boot, a process with that id and start time that has not ended is the
// run; none means it ended (the start time tells a later process given the
// same id). After a restart the run ended with the old boot. On another
// machine nothing here tells, so the run is taken as going.
#pragma once

#include <cstdint>
#include <string>

namespace kelvane {

struct TMoveOwner {
    std::string Host;
    std::string Boot;
    int64_t Pid = 0;
    uint64_t Start = 0;
};

enum class TOwnerState { osEnded, osGoing, osUnknown };

// This process.
TMoveOwner ThisMoveOwner();

// One line of text without its line end, and back; false when AText is
// not one.
std::string MoveOwnerText(const TMoveOwner& AOwner);
bool ParseMoveOwner(const std::string& AText, TMoveOwner& AOwner);

// osUnknown where nothing tells (another machine; no /proc).
TOwnerState MoveOwnerState(const TMoveOwner& AOwner);

// "process 1234 on host", for messages.
std::string DescribeMoveOwner(const TMoveOwner& AOwner);

}  // namespace kelvane
