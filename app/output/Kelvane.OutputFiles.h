// The files that putting outputs in place reads, follows and removes in an
// output folder that other users may write to as well (a shared folder of
// mode 1777, a group's folder of mode 2775).
//
// Such a folder holds what anyone put there, so nothing in it is reached by
// a path, which a link put in place of a folder would lead elsewhere at
// any instant: the output folder is opened once (the user chose it, so a
// link on the way to it is the user's), and everything in it is reached
// relative to that handle, or to the handle of a hidden folder in it that
// was opened without following a link. A small file the put-in-place reads
// (a hidden folder's owner file, a journal, a claim) is read only when it
// is a plain file, without waiting and only up to a size its writer never
// exceeds: a named pipe, a device or a link could hold a run for good or
// feed it without end. And only what belongs to the user the program runs
// as is followed or removed; what belongs to another user is said in the
// log, naming its owner, and left alone.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace kelvane {

// A file descriptor closed with its owner.
class TFd {
public:
    explicit TFd(int AFd = -1) : FFd(AFd) {}
    ~TFd() { Reset(); }
    TFd(TFd&& AOther) noexcept : FFd(AOther.Release()) {}
    TFd& operator=(TFd&& AOther) noexcept {
        if (this != &AOther) Reset(AOther.Release());
        return *this;
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const { return FFd; }
    bool Valid() const { return FFd >= 0; }
    int Release() noexcept {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }
    void Reset(int AFd = -1) noexcept;

private:
    int FFd;
};

// True when AStat is of something the user this process runs as owns.
bool OwnedByUser(const struct stat& AStat);

// "user name", or "user id 1234" for an id without a name.
std::string UserText(uid_t AUid);

// Entry AName of the folder ADir opened as a folder for reading, never
// through a link; -1 with errno when it is no folder (ELOOP, ENOTDIR) or
// cannot be opened.
int OpenFolderAt(int ADir, const std::string& AName);

// The output folder at APath (relative to ADir, or absolute), following
// the links on the way; -1 with errno.
int OpenOutputFolder(int ADir, const std::string& APath);

// Another handle of the folder ADir with an open file description of its
// own (a lock taken through it is its own; a listing through it starts
// at the beginning); -1 with errno.
int ReopenFolder(int ADir);

// The names in the folder ADir but "." and ".."; false with errno when it
// cannot be listed.
bool FolderNames(int ADir, std::vector<std::string>& ANames);

// True when the entry AName of ADir is still the file or folder AWas (a
// link or another file put in its place since is not: ESTALE).
bool StillTheSame(int ADir, const std::string& AName, const struct stat& AWas);

// Removes the entry AName of ADir when it is still AWas; false with errno
// when it could not (ESTALE when something else stands there now).
bool RemoveIfSame(int ADir, const std::string& AName, const struct stat& AWas, bool AFolder = false);

// A small file read as a put-in-place reads one in an output folder.
struct TSmallFile {
    enum TState {
        sfAbsent,    // no entry of that name
        sfRead,      // Text holds it whole
        sfNotPlain,  // a link, a named pipe, a device, a folder: never opened
        sfTooLarge,  // larger than its writer makes it
        sfError      // it could not be looked at or read (Error)
    };
    TState State = sfAbsent;
    std::string Text;
    // The entry as found (not followed), when it could be looked at
    // (Looked); its owner tells whose it is.
    struct stat Stat {};
    bool Looked = false;
    int Error = 0;

    bool Own() const { return Looked && OwnedByUser(Stat); }
    // What is wrong with it when it is neither absent nor read, for
    // messages: "a named pipe, which no run of this program makes".
    std::string Fault() const;
};

// Reads the entry AName of ADir: only a plain file (looked at before it is
// opened, and opened without following a link and without waiting), and
// only when it holds at most ACap bytes. Files of other users are read
// too, when they can be (to tell whose output they stand for).
TSmallFile ReadSmallFile(int ADir, const std::string& AName, size_t ACap);

// Removes what the folder ADir holds and the user owns: files, links and
// sub-folders (opened without following a link and emptied in the same
// way), but the names in AKeep. AKept gets the names of what stays (of
// another user, or what could not be removed), "sub/name" inside a
// sub-folder.
void EmptyFolder(int ADir, const std::vector<std::string>& AKeep, std::vector<std::string>& AKept);

// A new empty file in ADir, under a name APrefix followed by six letters
// no other file has; -1 with errno. AName gets its name.
int MakeUniqueFileAt(int ADir, const std::string& APrefix, std::string& AName);

}  // namespace kelvane
