#include "Kelvane.OutputMove.h"

#include <fcntl.h>
#include <stdlib.h>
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
#include "Kelvane.StagedOutput.h"
#include "foundation/tarnex_exceptions.h"
#include "gis/tarnex_giswriter.h"

namespace kelvane {

int (*OutputLockCall)(int AFd, int AOperation) = ::flock;
void (*OutputMoveStepHook)(int32_t AStep) = nullptr;
void (*OutputLockWaitHook)() = nullptr;
void (*OutputMoveWaitHook)() = nullptr;
int (*OutputStatCall)(int ADir, const char* AName, struct stat* AStat, int AFlags) = ::fstatat;
int (*OutputRenameCall)(int AFromDir, const char* AFrom, int AToDir, const char* ATo) = ::renameat;

namespace {

constexpr const char* JournalHead = "kelvane output move 2";
constexpr const char* JournalEnd = "end";
// A journal holds a few names; one far longer is no journal of ours.
constexpr std::streamsize MaxJournalSize = 64 * 1024;
// A move a run still going makes is a few renames: one that has not ended
// after this many pauses is taken as stuck.
constexpr int32_t MaxWaits = 500;
constexpr auto WaitPause = std::chrono::milliseconds(20);

std::string Join(const std::string& AFolder, const std::string& AName) { return AFolder + "/" + AName; }

bool Exists(const std::string& APath) {
    struct stat st {};
    return ::lstat(APath.c_str(), &st) == 0;
}

std::string ErrorText(int AErr) { return std::strerror(AErr); }

// A file descriptor closed with its owner.
class TFd {
public:
    explicit TFd(int AFd = -1) : FFd(AFd) {}
    ~TFd() {
        if (FFd >= 0) ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

// A plain name in the folder: a damaged or planted journal reaches no other
// folder.
bool IsPlainName(const std::string& AName) {
    return !AName.empty() && AName != "." && AName != ".." && AName.find('/') == std::string::npos &&
           AName.find('\0') == std::string::npos;
}

// The output a file of it belongs to: its name without the one extension
// the writers add; empty when AName is no such name.
std::string StemOf(const std::string& AName) {
    const size_t dot = AName.rfind('.');
    if (!IsPlainName(AName) || dot == std::string::npos || dot == 0 || dot + 1 == AName.size()) return {};
    return AName.substr(0, dot);
}

// An extension some output format's files have: the files of an earlier
// output that a put-in-place removes.
bool IsOutputExtension(const std::string& AExt) {
    for (int f = tarnex::gfMIF; f <= tarnex::gfGPX; ++f)
        for (const std::string& ext : tarnex::GISOutputExtensions(static_cast<tarnex::TGISFormat>(f)))
            if (ext == AExt) return true;
    return false;
}

// Counts the changes of one put-in-place for the test hook.
void NextStep(int32_t& AStep) {
    ++AStep;
    if (OutputMoveStepHook) OutputMoveStepHook(AStep);
}

// The path an output's files are put at, for messages.
std::string OutputPath(const std::string& AFolder, const std::string& AStem) {
    return AStem.empty() ? AFolder : Join(AFolder, AStem);
}

// What the moves of one put-in-place found: empty when all went through,
// else why they stopped.
struct TReplay {
    std::string Failed;
    bool Ok() const { return Failed.empty(); }
};

// The hidden folder a journal names, opened without following a link: -1
// when it is gone (every file moved), else an error in AReplay.
int OpenStage(int AFolder, const std::string& AFolderPath, const std::string& AStage, TReplay& AReplay) {
    const int fd = ::openat(AFolder, AStage.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) AReplay.Failed = "Cannot open " + Join(AFolderPath, AStage) + ": " + ErrorText(errno);
    return fd;
}

// 0 when the file is there (AStat), ENOENT when it is not, else the error.
int LookAt(int ADir, const std::string& AName, struct stat& AStat) {
    if (OutputStatCall(ADir, AName.c_str(), &AStat, AT_SYMLINK_NOFOLLOW) == 0) return 0;
    return errno == 0 ? EIO : errno;
}

// The steps after the journal stands, each skipped when done already (the
// file it moves or removes is not there), so that a move finished twice
// ends the same. Any other failure stops it with the journal in place.
TReplay Replay(const std::string& AFolder, const TOutputMove& AMove, int32_t& AStep) {
    TReplay replay;
    const TFd folder(::open(AFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) {
        replay.Failed = "Cannot open " + AFolder + ": " + ErrorText(errno);
        return replay;
    }
    const std::string stagePath = Join(AFolder, AMove.Stage);
    const TFd stage(OpenStage(folder.Get(), AFolder, AMove.Stage, replay));
    if (!replay.Ok()) return replay;
    for (const std::string& name : AMove.Moves) {
        if (stage.Get() < 0) break;
        struct stat st {};
        if (const int err = LookAt(stage.Get(), name, st); err == ENOENT) {
            continue;
        } else if (err != 0) {
            replay.Failed = "Cannot look at " + Join(stagePath, name) + ": " + ErrorText(err);
            return replay;
        }
        NextStep(AStep);
        // A rename within one folder's tree replaces the old file at once:
        // it is never half overwritten.
        if (OutputRenameCall(stage.Get(), name.c_str(), folder.Get(), name.c_str()) != 0 && errno != ENOENT) {
            replay.Failed = "Cannot move " + Join(stagePath, name) + " to " + Join(AFolder, name) + ": " + ErrorText(errno);
            return replay;
        }
    }
    for (const std::string& name : AMove.Removals) {
        struct stat st {};
        if (const int err = LookAt(folder.Get(), name, st); err == ENOENT) {
            continue;
        } else if (err != 0) {
            replay.Failed = "Cannot look at " + Join(AFolder, name) + ": " + ErrorText(err);
            return replay;
        }
        NextStep(AStep);
        if (::unlinkat(folder.Get(), name.c_str(), 0) != 0 && errno != ENOENT) {
            replay.Failed = "Cannot remove " + Join(AFolder, name) + ": " + ErrorText(errno);
            return replay;
        }
    }
    NextStep(AStep);
    if (::unlinkat(folder.Get(), OutputMoveJournal, 0) != 0 && errno != ENOENT)
        replay.Failed = "Cannot remove " + Join(AFolder, OutputMoveJournal) + ": " + ErrorText(errno);
    return replay;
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

TJournal Damaged(TJournal AJournal, const std::string& AWhy) {
    AJournal.Kind = TJournal::jkDamaged;
    AJournal.Why = AWhy;
    return AJournal;
}

// The names a line may begin with at each place of a journal.
std::vector<std::string> ExpectedWords(size_t ALine, bool ARemovals) {
    if (ALine == 0) return {JournalHead};
    if (ALine == 1) return {"owner "};
    if (ALine == 2) return {"from "};
    if (ARemovals) return {"remove ", JournalEnd};
    return {"move ", "remove ", JournalEnd};
}

bool BeginsWith(const std::string& AText, const std::string& APrefix) { return AText.rfind(APrefix, 0) == 0; }

// One file name of the output: the same output for every name.
bool OfTheOutput(TJournal& AJournal, const std::string& AName) {
    const std::string stem = StemOf(AName);
    if (stem.empty() || (!AJournal.Stem.empty() && stem != AJournal.Stem)) return false;
    AJournal.Stem = stem;
    return true;
}

// The journal's text read: whole, cut (a beginning of a whole one), or
// damaged. Only the lines' text is judged here.
TJournal ParseJournal(const std::string& AText) {
    TJournal journal;
    journal.Text = AText;
    size_t pos = 0;
    bool removals = false, ended = false;
    for (size_t line = 0;; ++line) {
        const size_t nl = AText.find('\n', pos);
        const std::string text = AText.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (nl == std::string::npos) {
            if (text.empty()) {
                if (ended) journal.Kind = TJournal::jkWhole;
                return journal;
            }
            // A last line not yet ended: cut, where it begins as a line of
            // that place may.
            if (ended) return Damaged(journal, "text after its end");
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
            journal.HasOwner = true;
        } else if (line == 2) {
            const std::string stage = BeginsWith(text, "from ") ? text.substr(5) : std::string();
            if (!IsStagingName(stage)) return Damaged(journal, "it names no hidden folder of a run: " + text);
            journal.Move.Stage = stage;
        } else if (text == JournalEnd) {
            ended = true;
        } else if (BeginsWith(text, "move ") && !removals) {
            if (!OfTheOutput(journal, text.substr(5))) return Damaged(journal, "a file of another output: " + text);
            journal.Move.Moves.push_back(text.substr(5));
        } else if (BeginsWith(text, "remove ")) {
            removals = true;
            const std::string name = text.substr(7);
            if (!OfTheOutput(journal, name) || !IsOutputExtension(name.substr(journal.Stem.size())))
                return Damaged(journal, "a file that is no file of the output: " + text);
            journal.Move.Removals.push_back(name);
        } else {
            return Damaged(journal, "an unknown line: " + text);
        }
    }
}

// Where a whole journal leads: its hidden folder must be a real folder (or
// gone, its files moved), and what it moves the files there. Damaged when
// not; AFailed when it cannot be looked at.
TJournal CheckJournalFiles(const std::string& AFolder, TJournal AJournal, std::string& AFailed) {
    if (AJournal.Kind != TJournal::jkWhole) return AJournal;
    const TFd folder(::open(AFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) {
        AFailed = "Cannot open " + AFolder + ": " + ErrorText(errno);
        return AJournal;
    }
    struct stat st {};
    const std::string stagePath = Join(AFolder, AJournal.Move.Stage);
    if (const int err = LookAt(folder.Get(), AJournal.Move.Stage, st); err == ENOENT) {
        return AJournal;
    } else if (err != 0) {
        AFailed = "Cannot look at " + stagePath + ": " + ErrorText(err);
        return AJournal;
    }
    if (!S_ISDIR(st.st_mode)) return Damaged(AJournal, stagePath + " is no folder");
    TReplay opened;
    const TFd stage(OpenStage(folder.Get(), AFolder, AJournal.Move.Stage, opened));
    if (!opened.Ok()) {
        AFailed = opened.Failed;
        return AJournal;
    }
    if (stage.Get() < 0) return AJournal;
    for (const std::string& name : AJournal.Move.Moves) {
        if (const int err = LookAt(stage.Get(), name, st); err == ENOENT) {
            continue;
        } else if (err != 0) {
            AFailed = "Cannot look at " + Join(stagePath, name) + ": " + ErrorText(err);
            return AJournal;
        }
        if (!S_ISREG(st.st_mode)) return Damaged(AJournal, Join(stagePath, name) + " is no plain file");
    }
    return AJournal;
}

// 0 and the journal; ENOENT when there is none; else the error.
int ReadJournal(const std::string& APath, TJournal& AJournal) {
    const TFd fd(::open(APath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0 && errno == ELOOP) {
        // Removing it removes the link only.
        AJournal = Damaged(TJournal(), "a link");
        return 0;
    }
    if (fd.Get() < 0) return errno;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode) || st.st_size > MaxJournalSize) {
        AJournal = Damaged(TJournal(), "no file of a journal's size");
        return 0;
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd.Get(), buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        text.append(buffer, static_cast<size_t>(n));
        if (static_cast<std::streamsize>(text.size()) > MaxJournalSize) break;
    }
    AJournal = ParseJournal(text);
    return 0;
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

TInterruptedMove Going(const std::string& AStage, const std::string& AFile, const std::string& AWho) {
    return {TInterruptedMove::imGoing, AStage, AWho, AFile};
}

TInterruptedMove Stuck(const std::string& AStage, const std::string& AFile, const std::string& AWhy) {
    return {TInterruptedMove::imStuck, AStage, AWhy, AFile};
}

// Where locks are refused, two runs can find one killed run's journal at
// once; the one that makes the claim finishes the move (or removes a
// damaged journal), and removes the claim once the journal has gone, so
// that one that claims later finds no journal, or another run's.
class TClaim {
public:
    TClaim(const std::string& AFolder, const std::string& AOwnStage)
        : FFolder(AFolder), FOwnStage(AOwnStage), FPath(Join(AFolder, OutputMoveClaim)) {}
    ~TClaim() {
        if (FMade) ::unlink(FPath.c_str());
    }
    TClaim(const TClaim&) = delete;
    TClaim& operator=(const TClaim&) = delete;

    // imNone once made; else who holds it, or why nobody can.
    TInterruptedMove Make(const std::string& AStage) {
        const std::string journal = Join(FFolder, OutputMoveJournal);
        const int fd = CreateExclusive(FPath);
        if (fd >= 0) {
            FMade = true;
            const bool written = WriteAll(fd, MoveOwnerText(ThisMoveOwner()) + "\n");
            ::close(fd);
            if (written) return {};
            return Stuck(AStage, FPath, "Cannot write " + FPath);
        }
        if (errno != EEXIST) return Stuck(AStage, FPath, "Cannot create " + FPath + ": " + ErrorText(errno));
        std::ifstream in(FPath, std::ios::binary);
        std::string line;
        TMoveOwner owner;
        const std::string remedy = "; once no program writes into " + FFolder + ", remove " + FPath +
                                   " and the next run finishes the move " + journal + " holds";
        if (!std::getline(in, line) || in.eof() || !ParseMoveOwner(line, owner)) {
            // Not yet written: its run is making it, unless no run that
            // could have made it is going.
            if (AnyOtherRunMayBeGoing(FFolder, FOwnStage))
                return Going(AStage, FPath, "another program finishing the move an interrupted run left");
            return Stuck(AStage, FPath,
                         FPath + " was left unfinished by a run that ended while it made it" + remedy);
        }
        if (MoveOwnerState(owner) != TOwnerState::osEnded)
            return Going(AStage, FPath, DescribeMoveOwner(owner) + ", finishing the move an interrupted run left");
        return Stuck(AStage, FPath,
                     DescribeMoveOwner(owner) + " ended while it finished the move an interrupted run left" + remedy);
    }

private:
    std::string FFolder;
    std::string FOwnStage;
    std::string FPath;
    bool FMade = false;
};

// Who may still be writing a journal, where locks are refused: its owner;
// for one cut before its owner, any run with a hidden folder there; for a
// damaged one, no run of this code.
TOwnerState JournalOwnerState(const std::string& AFolder, const TJournal& AJournal, const std::string& AOwnStage) {
    if (AJournal.Kind == TJournal::jkDamaged) return TOwnerState::osEnded;
    if (AJournal.HasOwner) return MoveOwnerState(AJournal.Owner);
    return AnyOtherRunMayBeGoing(AFolder, AOwnStage) ? TOwnerState::osUnknown : TOwnerState::osEnded;
}

// A killed run's move that stops at AFailed: logged, and the journal stays.
TInterruptedMove NotFinished(const std::string& AFolder, const TJournal& AJournal, const std::string& AFailed) {
    const std::string journal = Join(AFolder, OutputMoveJournal);
    const std::string why = "Could not finish putting in place the output " + OutputPath(AFolder, AJournal.Stem) +
                            " that an interrupted run left: " + AFailed + "; " + journal +
                            " stays so that a later run finishes the move once that is mended";
    return Stuck(AJournal.Move.Stage, journal, why);
}

std::string JournalOwnerText(const TJournal& AJournal) {
    return AJournal.HasOwner ? DescribeMoveOwner(AJournal.Owner) : std::string("another program");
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

TInterruptedMove FinishInterruptedMove(const std::string& AFolder, const TOutputFolderLock& ALock,
                                       const std::string& AOwnStage) noexcept {
    const std::string journal = Join(AFolder, OutputMoveJournal);
    try {
        TJournal found;
        if (const int err = ReadJournal(journal, found); err == ENOENT) {
            return {};
        } else if (err != 0) {
            return Stuck("", journal, "Cannot read " + journal + ": " + ErrorText(err));
        }
        std::string failed;
        found = CheckJournalFiles(AFolder, found, failed);
        TClaim claim(AFolder, AOwnStage);
        if (!ALock.Held()) {
            if (JournalOwnerState(AFolder, found, AOwnStage) != TOwnerState::osEnded)
                return Going(found.Move.Stage, journal, JournalOwnerText(found));
            const TInterruptedMove claimed = claim.Make(found.Move.Stage);
            if (claimed.State != TInterruptedMove::imNone) return claimed;
            // Claimed after another run finished that move: the journal is
            // gone, or another run's.
            TJournal now;
            if (const int err = ReadJournal(journal, now); err == ENOENT) return {};
            if (now.Text != found.Text) return Going(now.Move.Stage, journal, JournalOwnerText(now));
        }
        if (!failed.empty()) return NotFinished(AFolder, found, failed);
        if (found.Kind != TJournal::jkWhole) {
            // Nothing to go by, and nothing moved before a journal was
            // whole: the folder stays as it is, and the journal goes so
            // that later runs can put their outputs there.
            LogQuietly(true, found.Kind == TJournal::jkDamaged
                                 ? "Removed the damaged output move journal " + journal + " (" + found.Why +
                                       "); nothing else was changed"
                                 : "Removed the output move journal " + journal +
                                       " that a run left unfinished before it moved anything");
            if (::unlink(journal.c_str()) != 0 && errno != ENOENT)
                return Stuck(found.Move.Stage, journal, "Cannot remove " + journal + ": " + ErrorText(errno));
            return {};
        }
        int32_t step = 0;
        const TReplay replay = Replay(AFolder, found.Move, step);
        if (!replay.Ok()) return NotFinished(AFolder, found, replay.Failed);
        LogQuietly(false, MsgFinishedInterruptedMove + OutputPath(AFolder, found.Stem));
        return {};
    } catch (const std::exception& e) {
        return Stuck("", journal, e.what());
    }
}

namespace {

// True when AFile has stood unchanged in AFolder for longer than a run
// waits for a move to end, by the file system's own clock (a file just made
// there tells its time): the move it stands for is not going on, and a run
// need not wait for it again.
bool StandsLongerThanAWait(const std::string& AFolder, const std::string& AFile) {
    std::string probe = Join(AFolder, ".kelvane-write-test-XXXXXX");
    const TFd fd(::mkstemp(probe.data()));
    if (fd.Get() < 0) return false;
    struct stat now {}, file {};
    const bool known = ::fstat(fd.Get(), &now) == 0 && ::lstat(AFile.c_str(), &file) == 0;
    ::unlink(probe.c_str());
    const auto wait = std::chrono::duration_cast<std::chrono::seconds>(MaxWaits * WaitPause).count();
    return known && now.st_mtim.tv_sec - file.st_mtim.tv_sec > wait;
}

// What a run that cannot put its output in place says of a move that does
// not end.
std::string NotEnded(const std::string& AFolder, const TInterruptedMove& AOther) {
    const std::string who = AOther.Why.empty() ? std::string("another program") : AOther.Why;
    const bool claim = AOther.File == Join(AFolder, OutputMoveClaim);
    return "the move of " + who + " into " + AFolder + " has not ended, and nothing here tells whether it still goes on (" +
           AOther.File + "). Once no program writes into " + AFolder + ", remove " + AOther.File +
           (claim ? ": the next run then finishes the move an interrupted run left"
                  : ": the output that move was putting in place may then be incomplete, and is best written again");
}

}  // namespace

TOutputMoveJournal::TOutputMoveJournal(const std::string& AFolder, const TOutputFolderLock& ALock,
                                       const std::string& AOwnStage)
    : FFolder(AFolder), FOwnStage(AOwnStage) {
    const std::string journal = Join(AFolder, OutputMoveJournal);
    NextStep(FStep);
    TOtherMoveWait wait;
    for (int32_t round = 0;; ++round) {
        FFd = CreateExclusive(journal);
        if (FFd >= 0) break;
        if (errno != EEXIST) throw tarnex::EFCreateError("Cannot create " + journal + ": " + std::strerror(errno));
        const TInterruptedMove other = FinishInterruptedMove(AFolder, ALock, AOwnStage);
        if (other.State == TInterruptedMove::imStuck)
            throw tarnex::Exception("Could not put the output in place: " + other.Why);
        if (other.State == TInterruptedMove::imNone) continue;
        if (round >= MaxWaits || (round == 0 && StandsLongerThanAWait(AFolder, other.File)))
            throw tarnex::Exception("Could not put the output in place: " + NotEnded(AFolder, other));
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
    const TReplay replay = Replay(FFolder, AMove, FStep);
    if (replay.Ok()) return;
    FKept = Exists(journal);
    throw tarnex::Exception("Could not put the output in place: " + replay.Failed +
                            (FKept ? "; " + journal + " stays so that a later run finishes the move once that is mended"
                                   : std::string()));
}

}  // namespace kelvane
