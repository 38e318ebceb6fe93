// Whole-file saves that never leave a half-written file under the file's
// name: the bytes go to a temporary file beside the file, which is renamed
// over it once complete. Every settings and speed file of the library and
// the application is saved this way.
#pragma once

#include <string>
#include <string_view>

namespace tarnex {

// The file a name stands for: a symbolic link (or a chain of them) is
// followed to its last target, relative targets taken from the link's
// folder. A name that is no link comes back as it is, and so does a last
// target that does not exist yet. A chain that loops raises EFCreateError.
std::string ResolveFileLinks(const std::string& FileName);

// Replaces the file with Bytes (creating it when missing). A name that is a
// symbolic link keeps its link: the target is replaced. The file keeps its
// permission bits (0644 for a new file); Private makes them 0600. A failure
// raises EFCreateError "Cannot create file "<absolute name>". <reason>" and
// leaves the old file as it was. Stale temporary files of earlier saves of
// the same file are removed first. Where the file system refuses locks the
// save still works; no temporary file is left by a save that fails.
void SaveFileAtomic(const std::string& FileName, std::string_view Bytes, bool Private);

// Removes what saves of this file that were killed left behind: the
// temporary files beside the file's target named exactly like theirs (the
// target's name, ".", six letters or digits), regular files of this user
// that no running save holds. Anything else stays; failures are ignored.
void RemoveStaleSaveFiles(const std::string& FileName);

// Test use only: replaces flock(2) in saves, so that a test can play a file
// system that refuses locks.
extern int (*SaveLockCall)(int Fd, int Operation);

}  // namespace tarnex
