#include "Kelvane.OutputMove.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Kelvane.Log.h"
#include "foundation/tarnex_exceptions.h"

namespace kelvane {

int (*OutputLockCall)(int AFd, int AOperation) = ::flock;
void (*OutputMoveStepHook)(int32_t AStep) = nullptr;
void (*OutputLockWaitHook)() = nullptr;
void (*OutputMoveWaitHook)() = nullptr;

namespace {

constexpr const char* JournalHead = "kelvane output move 1";
constexpr const char* JournalEnd = "end";
// Beside the run's files until it is whole, then renamed into the journal.
constexpr const char* JournalDraft = ".move";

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
class TSteps {
public:
    void Next() {
        ++FStep;
        if (OutputMoveStepHook) OutputMoveStepHook(FStep);
    }

private:
    int32_t FStep = 0;
};

// Keeps the first failure of a put-in-place and goes on.
void Note(std::string& AFailed, const std::string& AWhat) {
    if (AFailed.empty()) AFailed = AWhat + ": " + std::strerror(errno);
}

// The steps after the journal stands. Each is skipped when done already,
// so a move finished twice ends the same.
void Replay(const std::string& AFolder, const TOutputMove& AMove, TSteps& ASteps, std::string& AFailed) {
    const std::string stage = Join(AFolder, AMove.Stage);
    for (const std::string& name : AMove.Moves) {
        if (!Exists(Join(stage, name))) continue;
        ASteps.Next();
        // A rename within one folder's tree replaces the old file at once:
        // it is never half overwritten.
        if (::rename(Join(stage, name).c_str(), Join(AFolder, name).c_str()) != 0) Note(AFailed, name);
    }
    for (const std::string& name : AMove.Removals) {
        if (!Exists(Join(AFolder, name))) continue;
        ASteps.Next();
        if (::unlink(Join(AFolder, name).c_str()) != 0 && errno != ENOENT) Note(AFailed, name);
    }
    ASteps.Next();
    if (::unlink(Join(AFolder, OutputMoveJournal).c_str()) != 0 && errno != ENOENT) Note(AFailed, OutputMoveJournal);
}

std::string JournalText(const TOutputMove& AMove) {
    std::string text = std::string(JournalHead) + "\nfrom " + AMove.Stage + "\n";
    for (const std::string& name : AMove.Moves) text += "move " + name + "\n";
    for (const std::string& name : AMove.Removals) text += "remove " + name + "\n";
    return text + JournalEnd + "\n";
}

// Throws on a journal that is not one this code wrote whole.
TOutputMove ReadJournal(const std::string& APath) {
    std::ifstream in(APath, std::ios::binary);
    if (!in) throw tarnex::EFOpenError("Cannot open " + APath + ": " + std::strerror(errno));
    const tarnex::Exception damaged("The output move journal " + APath + " is damaged");
    TOutputMove move;
    std::string line;
    if (!std::getline(in, line) || line != JournalHead) throw damaged;
    if (!std::getline(in, line) || line.rfind("from ", 0) != 0) throw damaged;
    move.Stage = line.substr(5);
    if (!IsPlainName(move.Stage)) throw damaged;
    bool ended = false;
    while (std::getline(in, line)) {
        if (ended) throw damaged;
        if (line == JournalEnd) {
            ended = true;
        } else if (line.rfind("move ", 0) == 0 && IsPlainName(line.substr(5))) {
            if (!move.Removals.empty()) throw damaged;
            move.Moves.push_back(line.substr(5));
        } else if (line.rfind("remove ", 0) == 0 && IsPlainName(line.substr(7))) {
            move.Removals.push_back(line.substr(7));
        } else {
            throw damaged;
        }
    }
    if (!ended) throw damaged;
    return move;
}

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
        while ((rc = OutputLockCall(FFd, LOCK_EX)) != 0 && errno == EINTR) {
        }
    }
    if (rc == 0) return;
    ::close(FFd);
    FFd = -1;
}

TOutputFolderLock::~TOutputFolderLock() {
    if (FFd >= 0) ::close(FFd);
}

void PutInPlace(const std::string& AFolder, const TOutputMove& AMove) {
    TSteps steps;
    const std::string draft = Join(Join(AFolder, AMove.Stage), JournalDraft);
    {
        std::ofstream out(draft, std::ios::binary | std::ios::trunc);
        out << JournalText(AMove);
        out.close();
        if (!out) {
            ::unlink(draft.c_str());
            throw tarnex::EWriteError("Cannot write " + draft);
        }
    }
    steps.Next();
    if (::rename(draft.c_str(), Join(AFolder, OutputMoveJournal).c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(draft.c_str());
        throw tarnex::EFCreateError("Cannot create " + Join(AFolder, OutputMoveJournal) + ": " + why);
    }
    std::string failed;
    Replay(AFolder, AMove, steps, failed);
    if (!failed.empty()) throw tarnex::Exception("Could not put the output in place: " + failed);
}

bool HasInterruptedMove(const std::string& AFolder) { return Exists(Join(AFolder, OutputMoveJournal)); }

void FinishInterruptedMove(const std::string& AFolder) noexcept {
    const std::string journal = Join(AFolder, OutputMoveJournal);
    try {
        if (!Exists(journal)) return;
        const TOutputMove move = ReadJournal(journal);
        TSteps steps;
        std::string failed;
        Replay(AFolder, move, steps, failed);
        if (failed.empty())
            LogQuietly(false, "Finished putting in place the output an interrupted run left: " + journal);
        else
            LogQuietly(true, "Could not finish putting in place the output an interrupted run left: " + failed);
    } catch (const std::exception& e) {
        // Nothing to go by: the folder stays as it is, and the journal goes
        // so that later runs can put their outputs there.
        LogQuietly(true, e.what());
        ::unlink(journal.c_str());
    }
}

}  // namespace kelvane
