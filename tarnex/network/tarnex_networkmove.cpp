#include "network/tarnex_networkmove.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_functions.h"
#include "network/tarnex_configfile.h"
#include "network/tarnex_networkfiles.h"

namespace tarnex {

void (*NetworkMoveStepHook)(int32_t Step) = nullptr;

namespace {

namespace fs = std::filesystem;

constexpr const char* JournalHead = "tarnex network move 1";
constexpr const char* JournalEnd = "end";

std::string Reason() { return std::strerror(errno); }

bool Exists(const std::string& Path) {
    struct stat st {};
    return ::lstat(Path.c_str(), &st) == 0;
}

// Makes a file's content, or a folder's entries, durable.
void Sync(const std::string& Path, bool Folder) {
    const int fd = ::open(Path.c_str(), (Folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) throw EOSError("Cannot open " + Path + ": " + Reason());
    // Some file systems cannot sync a folder; the renames are then as
    // durable as that file system makes them.
    const bool failed = ::fsync(fd) != 0 && !(Folder && (errno == EINVAL || errno == ENOTSUP));
    const std::string why = failed ? Reason() : std::string();
    ::close(fd);
    if (failed) throw EOSError("Cannot write " + Path + " to disk: " + why);
}

// Makes the content of every file of Paths durable. The write-back of all
// of them is started first and then waited for file by file, so the disk
// sees them together and the file system commits their allocations in one
// go instead of once per file.
void SyncFiles(const std::vector<std::string>& Paths) {
    std::vector<int> fds;
    const auto closeAll = [&] {
        for (const int fd : fds) ::close(fd);
    };
    for (const std::string& path : Paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const std::string why = Reason();
            closeAll();
            throw EOSError("Cannot open " + path + ": " + why);
        }
        fds.push_back(fd);
        // Only a hint: where it is not supported the wait below does it all.
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    for (size_t i = 0; i < fds.size(); ++i) {
        if (::fdatasync(fds[i]) == 0) continue;
        const std::string why = Reason();
        closeAll();
        throw EOSError("Cannot write " + Paths[i] + " to disk: " + why);
    }
    closeAll();
}

// Counts the changes of one move for the test hook.
class TSteps {
public:
    void Next() {
        ++fStep;
        if (NetworkMoveStepHook) NetworkMoveStepHook(fStep);
    }

private:
    int32_t fStep = 0;
};

void Rename(const std::string& From, const std::string& To) {
    if (::rename(From.c_str(), To.c_str()) != 0)
        throw EOSError("Cannot move " + From + " to " + To + ": " + Reason());
}

void Remove(const std::string& Path) {
    if (::unlink(Path.c_str()) != 0 && errno != ENOENT) throw EOSError("Cannot delete " + Path + ": " + Reason());
}

struct TJournalEntry {
    bool Move = false;  // else remove
    std::string Name;
};

bool IsMovedName(const std::string& Name) {
    if (Name == ConfigFileName) return true;
    for (const std::string& f : NetworkMoveFiles())
        if (f == Name) return true;
    return IsImportSideFile(Name);
}

// Only names of the network's own files pass, so a damaged or planted
// journal cannot reach any other file.
std::vector<TJournalEntry> ReadJournal(const std::string& Path) {
    std::FILE* f = std::fopen(Path.c_str(), "rb");
    if (!f) throw EFOpenError("Cannot open " + Path + ": " + Reason());
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 65536) text.append(buf, n);
    std::fclose(f);

    const Exception damaged("The import move journal " + Path + " is damaged");
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != JournalHead) throw damaged;
    std::vector<TJournalEntry> entries;
    bool ended = false;
    while (std::getline(in, line)) {
        if (ended) throw damaged;
        if (line == JournalEnd) {
            ended = true;
            continue;
        }
        TJournalEntry e;
        if (line.rfind("move ", 0) == 0) {
            e.Move = true;
            e.Name = line.substr(5);
        } else if (line.rfind("remove ", 0) == 0) {
            e.Name = line.substr(7);
        } else {
            throw damaged;
        }
        if (!IsMovedName(e.Name) || (e.Name == ConfigFileName && !e.Move)) throw damaged;
        entries.push_back(std::move(e));
    }
    if (!ended || entries.empty()) throw damaged;
    // The header, when it moves, moves last.
    for (size_t i = 0; i + 1 < entries.size(); ++i)
        if (entries[i].Name == ConfigFileName) throw damaged;
    return entries;
}

void WriteJournal(const std::string& Directory, const std::string& Text, TSteps& Steps) {
    const std::string path = Directory + NetworkMoveJournalName;
    const std::string temp = path + ".new";
    Steps.Next();
    const int fd = ::open(temp.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) throw EFCreateError("Cannot create " + temp + ": " + Reason());
    size_t done = 0;
    while (done < Text.size()) {
        const ssize_t w = ::write(fd, Text.data() + done, Text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            const std::string why = Reason();
            ::close(fd);
            Remove(temp);
            throw EWriteError("Cannot write " + temp + ": " + why);
        }
        done += static_cast<size_t>(w);
    }
    const bool synced = ::fsync(fd) == 0;
    const std::string why = synced ? std::string() : Reason();
    ::close(fd);
    if (!synced) {
        Remove(temp);
        throw EWriteError("Cannot write " + temp + " to disk: " + why);
    }
    Steps.Next();
    Rename(temp, path);
    Sync(Directory, true);
}

// Every step can be repeated: a staged file already moved is not there any
// more, a removed file is gone. The old header goes first, so a reader that
// does not finish the move finds no network rather than a mix of two.
void Replay(const std::string& Directory, const std::vector<TJournalEntry>& Entries, TSteps& Steps) {
    const std::string staging = Directory + NetworkStagingFolder + "/";
    const std::string header = ConfigFileName;
    if (Exists(staging + header) && Exists(Directory + header)) {
        Steps.Next();
        Remove(Directory + header);
    }
    for (const TJournalEntry& e : Entries) {
        if (e.Name == header) continue;
        if (e.Move && Exists(staging + e.Name)) {
            Steps.Next();
            Rename(staging + e.Name, Directory + e.Name);
        } else if (!e.Move && Exists(Directory + e.Name)) {
            Steps.Next();
            Remove(Directory + e.Name);
        }
    }
    if (Exists(staging + header)) {
        Steps.Next();
        Rename(staging + header, Directory + header);
    }
    Sync(Directory, true);
    Steps.Next();
    Remove(Directory + NetworkMoveJournalName);
    Sync(Directory, true);
    std::error_code ec;
    fs::remove_all(staging, ec);
}

}  // namespace

const std::vector<std::string>& NetworkMoveFiles() {
    static const std::vector<std::string> files = {"coord.bin",   "length.bin",       "link.bin",
                                                   "node.bin",    "coord3.bin",       "coord3i.bin",
                                                   "spatialindex.bin", "spatialindex.ver"};
    return files;
}

TNetworkFolderLock::TNetworkFolderLock(const std::string& Directory, bool Wait) {
    const std::string name = Directory + NetworkFolderLockName;
    fFd = ::open(name.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (fFd < 0) throw EFCreateError("Cannot create " + name + ": " + Reason());
    int rc;
    while ((rc = ::flock(fFd, Wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        ::close(fFd);
        throw Exception("Another import is writing into this folder");
    }
}

TNetworkFolderLock::~TNetworkFolderLock() { ::close(fFd); }

namespace {

// Writes the journal of Entries (staged content made durable first: after a
// crash of the machine the journal never names a file still unwritten) and
// carries it out.
void CommitEntries(const std::string& Directory, const std::vector<TJournalEntry>& Entries) {
    const std::string staging = Directory + NetworkStagingFolder + "/";
    std::string text = std::string(JournalHead) + "\n";
    std::vector<std::string> moved;
    for (const TJournalEntry& e : Entries) {
        if (e.Move) moved.push_back(staging + e.Name);
        text += (e.Move ? "move " : "remove ") + e.Name + "\n";
    }
    SyncFiles(moved);
    Sync(staging, true);
    text += std::string(JournalEnd) + "\n";
    TSteps steps;
    WriteJournal(Directory, text, steps);
    Replay(Directory, Entries, steps);
}

std::vector<TJournalEntry> NetworkEntries(const std::string& Staging) {
    std::vector<TJournalEntry> entries;
    for (const std::string& name : NetworkMoveFiles()) entries.push_back({Exists(Staging + name), name});
    return entries;
}

}  // namespace

const std::vector<std::string>& ImportSideFiles() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> f = {AttributeFileName, "index1.bin", "index2.bin", "network_report.txt"};
        for (int32_t n = 1; n <= 9; ++n) f.push_back(LimitFileName(n));
        for (int32_t n = 1; n <= 99; ++n) {
            f.push_back("roadname" + ZeroPadInt(n) + ".bin");
            f.push_back("roadnumber" + ZeroPadInt(n) + ".bin");
        }
        return f;
    }();
    return files;
}

bool IsImportSideFile(const std::string& Name) {
    for (const std::string& f : ImportSideFiles())
        if (f == Name) return true;
    return false;
}

void CommitNetworkMove(const std::string& Directory) {
    const std::string staging = Directory + NetworkStagingFolder + "/";
    if (!Exists(staging + ConfigFileName)) throw EFileMissing("File is missing: " + staging + ConfigFileName);
    std::vector<TJournalEntry> entries = NetworkEntries(staging);
    entries.push_back({true, ConfigFileName});
    CommitEntries(Directory, entries);
}

void CommitImportMove(const std::string& Directory) {
    const std::string staging = Directory + NetworkStagingFolder + "/";
    const bool network = Exists(staging + LinkFileName);
    std::vector<TJournalEntry> entries;
    if (network) {
        if (!Exists(staging + ConfigFileName)) throw EFileMissing("File is missing: " + staging + ConfigFileName);
        entries = NetworkEntries(staging);
    } else {
        // Only side files were made: a header in the staging folder is the
        // folder's own, copied for the record-count checks, and stays put.
        Remove(staging + ConfigFileName);
    }
    for (const std::string& name : ImportSideFiles()) {
        if (Exists(staging + name))
            entries.push_back({true, name});
        else if (network && Exists(Directory + name))
            entries.push_back({false, name});  // belongs to the network replaced
    }
    if (network) entries.push_back({true, ConfigFileName});
    if (entries.empty()) return;
    CommitEntries(Directory, entries);
}

bool FinishNetworkMove(const std::string& Directory, bool LockHeld) {
    const std::string journal = Directory + NetworkMoveJournalName;
    if (!LockHeld && !Exists(journal)) return false;
    // An import that still runs finishes its own move; wait for it.
    std::unique_ptr<TNetworkFolderLock> lock;
    if (!LockHeld) lock = std::make_unique<TNetworkFolderLock>(Directory, true);
    Remove(journal + ".new");  // a journal never completed: the move never began
    if (!Exists(journal)) return false;
    TSteps steps;
    Replay(Directory, ReadJournal(journal), steps);
    return true;
}

}  // namespace tarnex
