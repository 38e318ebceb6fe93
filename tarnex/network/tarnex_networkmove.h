// The move of a freshly built network from a staging folder into its network
// folder, made safe against a process killed at any instant.
//
// The importer builds every network file in the staging folder inside the
// network folder. Before the first file of the folder changes, a move
// journal naming what moves and what goes is made durable (written beside,
// synced, renamed into place). From then on the move only goes forward: each
// step is a rename or a removal that can be repeated, so whoever finds the
// journal (the next open of the network, the next import) finishes the move
// and then removes the journal and the staging folder. Without a journal the
// folder's files are the old network and a staging folder is only leftovers.
// Either way the folder opens as the old network or as the new one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnex {

// Inside the network folder while an import runs or a move is unfinished.
inline constexpr const char* NetworkStagingFolder = ".tarnex_import_staging";
inline constexpr const char* NetworkFolderLockName = ".tarnex_import.lock";
inline constexpr const char* NetworkMoveJournalName = ".tarnex_import_move";

// The network files an import builds, in the order they are moved; the
// header (tarnex_config.ini) is not among them and always moves last.
const std::vector<std::string>& NetworkMoveFiles();

// An advisory lock on the folder's lock file, held while an import writes
// there or a move is finished; the system drops it when the holder dies, so
// no stale lock can block later work. Wait = false raises Exception
// "Another import is writing into this folder" when it is held elsewhere.
class TNetworkFolderLock {
public:
    TNetworkFolderLock(const std::string& Directory, bool Wait);
    ~TNetworkFolderLock();
    TNetworkFolderLock(const TNetworkFolderLock&) = delete;
    TNetworkFolderLock& operator=(const TNetworkFolderLock&) = delete;

private:
    int fFd = -1;
};

// Moves the staged network (NetworkMoveFiles that are staged, then the
// header) into Directory (ending in a separator); folder network files that
// the staging folder lacks are removed. The caller holds the folder lock and
// has closed every staged file. Raises on a failed step; the journal then
// stays and the next FinishNetworkMove completes the move.
void CommitNetworkMove(const std::string& Directory);

// The side files a whole import may write beside the network files: the
// attribute, external-id, limit and road-name files and the report.
const std::vector<std::string>& ImportSideFiles();
bool IsImportSideFile(const std::string& Name);

// Moves a whole staged import into Directory through one journal. When the
// staging folder holds a network (link.bin), it moves as CommitNetworkMove
// moves it, with the staged side files, and the folder's side files that
// were not staged go with the network they belonged to. Otherwise only the
// staged side files replace theirs (a staged header is dropped). Nothing
// staged changes nothing.
void CommitImportMove(const std::string& Directory);

// Completes a move that a killed or failed import left; false when there was
// none. Takes the folder lock unless the caller holds it. Raises Exception
// naming the journal when it is damaged; nothing is changed then.
bool FinishNetworkMove(const std::string& Directory, bool LockHeld);

// Test use only: when set, called with the number (from 1) of every change
// of the folder's files a move is about to make, so a test can stop the
// process at each of them.
extern void (*NetworkMoveStepHook)(int32_t Step);

}  // namespace tarnex
