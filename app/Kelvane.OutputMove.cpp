#include "Kelvane.OutputMove.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "Kelvane.Log.h"
#include "Kelvane.OutputMoveOwner.h"
#include "Kelvane.OutputWait.h"
#include "foundation/tarnex_exceptions.h"

namespace kelvane {

int (*OutputLockCall)(int AFd, int AOperation) = ::flock;
void (*OutputMoveStepHook)(int32_t AStep) = nullptr;
void (*OutputLockWaitHook)() = nullptr;
void (*OutputMoveWaitHook)() = nullptr;

namespace {

// The first version had no owner line.
constexpr const char* JournalHeadV1 = "kelvane output move 1";
constexpr const char* JournalHead = "kelvane output move 2";
constexpr const char* JournalEnd = "end";
// A move a run still going makes is a few renames: one that has not ended
// after this many pauses is taken as stuck.
constexpr int32_t MaxWaits = 500;
constexpr auto WaitPause = std::chrono::milliseconds(20);

std::string Join(const std::string& AFolder, const std::string& AName) { return AFolder + "/" + AName; }

bool Exists(const std::string& APath) {
    struct stat st {};
    return ::lstat(APath.c_str(), &st) == 0;
}

// A plain name in the folder: a damaged or planted journal reaches no other
// folder.
bool IsPlainName(const std::string& AName) {
    return !AName.empty() && AName != "." && AName != ".." && AName.find('/') == std::string::npos &&
           AName.find('\0') == std::string::npos;
}

// Counts the changes of one put-in-place for the test hook.
void NextStep(int32_t& AStep) {
    ++AStep;
    if (OutputMoveStepHook) OutputMoveStepHook(AStep);
}

// Keeps the first failure of a put-in-place and goes on.
void Note(std::string& AFailed, const std::string& AWhat) {
    if (AFailed.empty()) AFailed = AWhat + ": " + std::strerror(errno);
}

// The steps after the journal stands. Each is skipped when done already,
// so a move finished twice ends the same.
void Replay(const std::string& AFolder, const TOutputMove& AMove, int32_t& AStep, std::string& AFailed) {
    const std::string stage = Join(AFolder, AMove.Stage);
    for (const std::string& name : AMove.Moves) {
        if (!Exists(Join(stage, name))) continue;
        NextStep(AStep);
        // A rename within one folder's tree replaces the old file at once:
        // it is never half overwritten.
        if (::rename(Join(stage, name).c_str(), Join(AFolder, name).c_str()) != 0) Note(AFailed, name);
    }
    for (const std::string& name : AMove.Removals) {
        if (!Exists(Join(AFolder, name))) continue;
        NextStep(AStep);
        if (::unlink(Join(AFolder, name).c_str()) != 0 && errno != ENOENT) Note(AFailed, name);
    }
    NextStep(AStep);
    if (::unlink(Join(AFolder, OutputMoveJournal).c_str()) != 0 && errno != ENOENT) Note(AFailed, OutputMoveJournal);
}

// The journal's first lines, written when it is made; the rest follows once
// the move is known.
std::string JournalHeadText() {
    return std::string(JournalHead) + "\nowner " + MoveOwnerText(ThisMoveOwner()) + "\n";
}

std::string JournalMoveText(const TOutputMove& AMove) {
    std::string text = "from " + AMove.Stage + "\n";
    for (const std::string& name : AMove.Moves) text += "move " + name + "\n";
    for (const std::string& name : AMove.Removals) text += "remove " + name + "\n";
    return text + JournalEnd + "\n";
}

// A journal as read: whole when this code wrote it to its end; the owner
// and the hidden folder as far as they were read.
struct TJournal {
    TOutputMove Move;
    std::string OwnerText;
    TMoveOwner Owner;
    bool HasOwner = false;
    bool Whole = false;
};

// Throws only when the file cannot be read.
TJournal ReadJournal(const std::string& APath) {
    std::ifstream in(APath, std::ios::binary);
    if (!in) throw tarnex::EFOpenError("Cannot open " + APath + ": " + std::strerror(errno));
    TJournal journal;
    std::string line;
    if (!std::getline(in, line) || (line != JournalHead && line != JournalHeadV1)) return journal;
    if (line == JournalHead) {
        if (!std::getline(in, line) || line.rfind("owner ", 0) != 0 || in.eof()) return journal;
        journal.OwnerText = line.substr(6);
        journal.HasOwner = ParseMoveOwner(journal.OwnerText, journal.Owner);
    }
    if (!std::getline(in, line) || line.rfind("from ", 0) != 0 || !IsPlainName(line.substr(5))) return journal;
    journal.Move.Stage = line.substr(5);
    bool ended = false;
    while (std::getline(in, line)) {
        if (ended) return journal;
        if (line == JournalEnd) {
            ended = true;
        } else if (line.rfind("move ", 0) == 0 && IsPlainName(line.substr(5))) {
            if (!journal.Move.Removals.empty()) return journal;
            journal.Move.Moves.push_back(line.substr(5));
        } else if (line.rfind("remove ", 0) == 0 && IsPlainName(line.substr(7))) {
            journal.Move.Removals.push_back(line.substr(7));
        } else {
            return journal;
        }
    }
    journal.Whole = ended;
    return journal;
}

bool WriteAll(int AFd, const std::string& AText) {
    size_t done = 0;
    while (done < AText.size()) {
        const ssize_t n = ::write(AFd, AText.data() + done, AText.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A file made only where none is: the one run that makes it owns what it
// stands for. -1 with errno when it could not be made.
int CreateExclusive(const std::string& APath) {
    return ::open(APath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
}

TInterruptedMove Going(const std::string& AStage, const std::string& AWho) {
    return {TInterruptedMove::imGoing, AStage, AWho};
}

TInterruptedMove Stuck(const std::string& AStage, const std::string& AWhy) {
    return {TInterruptedMove::imStuck, AStage, AWhy};
}

// Where locks are refused, two runs can find one killed run's journal at
// once; the one that makes the claim finishes the move, and removes the
// claim once the journal has gone, so that one that claims later finds no
// journal, or another run's.
class TClaim {
public:
    explicit TClaim(const std::string& AFolder) : FFolder(AFolder), FPath(Join(AFolder, OutputMoveClaim)) {}
    ~TClaim() {
        if (FMade) ::unlink(FPath.c_str());
    }
    TClaim(const TClaim&) = delete;
    TClaim& operator=(const TClaim&) = delete;

    // imNone once made; else who holds it, or why nobody can.
    TInterruptedMove Make(const std::string& AStage) {
        const int fd = CreateExclusive(FPath);
        if (fd >= 0) {
            FMade = true;
            const bool written = WriteAll(fd, MoveOwnerText(ThisMoveOwner()) + "\n");
            ::close(fd);
            if (written) return {};
            return Stuck(AStage, "Cannot write " + FPath);
        }
        if (errno != EEXIST) return Stuck(AStage, "Cannot create " + FPath + ": " + std::strerror(errno));
        std::ifstream in(FPath, std::ios::binary);
        std::string line;
        TMoveOwner owner;
        // Unreadable or not yet written: its run is making it.
        if (!std::getline(in, line) || in.eof() || !ParseMoveOwner(line, owner))
            return Going(AStage, "another program finishing the move an interrupted run left");
        if (MoveOwnerState(owner) != TOwnerState::osEnded)
            return Going(AStage, DescribeMoveOwner(owner) + ", finishing the move an interrupted run left");
        return Stuck(AStage, DescribeMoveOwner(owner) + " ended while it finished the move an interrupted run left in " +
                                 FFolder + "; once no program writes there, remove " + FPath +
                                 " and the next run finishes that move");
    }

private:
    std::string FFolder;
    std::string FPath;
    bool FMade = false;
};

}  // namespace

void LogQuietly(bool AError, const std::string& AText) noexcept {
    try {
        if (AError) GetLog().LogError(AText);
        else GetLog().LogInfo(AText);
    } catch (...) {
    }
}

TOutputFolderLock::TOutputFolderLock(const std::string& AFolder) {
    FFd = ::open(AFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFd < 0) return;  // the moves then say what is wrong with the folder
    int rc;
    while ((rc = OutputLockCall(FFd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0 && errno == EWOULDBLOCK) {
        if (OutputLockWaitHook) OutputLockWaitHook();
        // Said in the run's window; a run that can cancel keeps answering
        // its Cancel while it waits.
        try {
            rc = WaitForFolderLock(FFd, OutputLockCall) == 0 ? 0 : -1;
        } catch (...) {
            ::close(FFd);
            FFd = -1;
            throw;
        }
    }
    if (rc == 0) return;
    ::close(FFd);
    FFd = -1;
}

TOutputFolderLock::~TOutputFolderLock() {
    if (FFd >= 0) ::close(FFd);
}

TInterruptedMove FinishInterruptedMove(const std::string& AFolder, const TOutputFolderLock& ALock) noexcept {
    const std::string journal = Join(AFolder, OutputMoveJournal);
    try {
        if (!Exists(journal)) return {};
        TJournal found = ReadJournal(journal);
        TClaim claim(AFolder);
        if (!ALock.Held()) {
            // A journal without its owner (being made, or of the first
            // version) tells nothing: it is left to its run.
            if (!found.HasOwner) return Going(found.Move.Stage, "another program");
            if (MoveOwnerState(found.Owner) != TOwnerState::osEnded)
                return Going(found.Move.Stage, DescribeMoveOwner(found.Owner));
            const TInterruptedMove claimed = claim.Make(found.Move.Stage);
            if (claimed.State != TInterruptedMove::imNone) return claimed;
            // Claimed after another run finished that move: the journal is
            // gone, or another run's.
            if (!Exists(journal)) return {};
            const TJournal now = ReadJournal(journal);
            if (now.OwnerText != found.OwnerText) return Going(now.Move.Stage, "another program");
            found = now;
        }
        if (!found.Whole) {
            // Nothing to go by (nothing moved before the journal was whole):
            // the folder stays as it is, and the journal goes so that later
            // runs can put their outputs there.
            LogQuietly(true, "The output move journal " + journal + " is damaged");
            if (::unlink(journal.c_str()) != 0 && errno != ENOENT)
                return Stuck(found.Move.Stage, "Cannot remove " + journal + ": " + std::strerror(errno));
            return {};
        }
        int32_t step = 0;
        std::string failed;
        Replay(AFolder, found.Move, step, failed);
        if (failed.empty())
            LogQuietly(false, "Finished putting in place the output an interrupted run left: " + journal);
        else
            LogQuietly(true, "Could not finish putting in place the output an interrupted run left: " + failed);
        if (Exists(journal)) return Stuck(found.Move.Stage, "Cannot remove " + journal);
        return {};
    } catch (const std::exception& e) {
        if (!Exists(journal)) return {};
        // Unreadable: as a damaged one where no run can be making it.
        if (!ALock.Held()) return Stuck("", e.what());
        LogQuietly(true, e.what());
        ::unlink(journal.c_str());
        return {};
    }
}

TOutputMoveJournal::TOutputMoveJournal(const std::string& AFolder, const TOutputFolderLock& ALock)
    : FFolder(AFolder) {
    const std::string journal = Join(AFolder, OutputMoveJournal);
    NextStep(FStep);
    TOtherMoveWait wait;
    for (int32_t round = 0;; ++round) {
        FFd = CreateExclusive(journal);
        if (FFd >= 0) break;
        if (errno != EEXIST) throw tarnex::EFCreateError("Cannot create " + journal + ": " + std::strerror(errno));
        const TInterruptedMove other = FinishInterruptedMove(AFolder, ALock);
        if (other.State == TInterruptedMove::imStuck)
            throw tarnex::Exception("Could not put the output in place: " + other.Why);
        if (round == MaxWaits)
            throw tarnex::Exception("Could not put the output in place: the move of " +
                                    (other.Why.empty() ? std::string("another program") : other.Why) + " into " +
                                    AFolder + " has not ended (" + journal + ")");
        if (other.State == TInterruptedMove::imNone) continue;
        wait.CheckCancel();
        if (OutputMoveWaitHook) OutputMoveWaitHook();
        else std::this_thread::sleep_for(WaitPause);
    }
    if (!WriteAll(FFd, JournalHeadText())) {
        ::close(FFd);
        ::unlink(journal.c_str());
        throw tarnex::EWriteError("Cannot write " + journal);
    }
}

TOutputMoveJournal::~TOutputMoveJournal() {
    if (FFd >= 0) ::close(FFd);
    if (!FPutThrough) ::unlink(Join(FFolder, OutputMoveJournal).c_str());
}

void TOutputMoveJournal::PutInPlace(const TOutputMove& AMove) {
    const std::string journal = Join(FFolder, OutputMoveJournal);
    // On disk before the first move: after a power cut the journal tells
    // what the folder's files are.
    if (!WriteAll(FFd, JournalMoveText(AMove)) || (::fsync(FFd) != 0 && (errno == EIO || errno == ENOSPC)))
        throw tarnex::EWriteError("Cannot write " + journal);
    ::close(FFd);
    FFd = -1;
    FPutThrough = true;
    std::string failed;
    Replay(FFolder, AMove, FStep, failed);
    if (!failed.empty()) throw tarnex::Exception("Could not put the output in place: " + failed);
}

}  // namespace kelvane
