// Another program writing outputs into a folder (kelvane_staging_holder, in
// a process of its own): it holds a hidden output folder there, or the
// folder's lock as a put-in-place does, until it ends or is killed.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

extern char** environ;

namespace kelvane_test {

class THolder {
public:
    // What the other program holds in the folder.
    enum THeld { hStagingFolder, hFolderLock };

    explicit THolder(const std::string& AFolder, THeld AHeld = hStagingFolder) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        for (const int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        std::string program = KELVANE_STAGING_HOLDER, folder = AFolder, lock = "lock";
        char* argv[] = {program.data(), folder.data(), AHeld == hFolderLock ? lock.data() : nullptr, nullptr};
        const int rc = ::posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        FInput = in[1];
        if (rc != 0) FPid = 0;
        // The path once the folder is made and locked (the folder's, once
        // its lock is held); nothing when the holder failed.
        char ch;
        while (::read(out[0], &ch, 1) == 1 && ch != '\n') Path += ch;
        ::close(out[0]);
    }
    ~THolder() {
        if (FPid) Kill();
        if (FInput >= 0) ::close(FInput);
    }
    THolder(const THolder&) = delete;
    THolder& operator=(const THolder&) = delete;

    // As kill -9: the process ends at once and its folder stays.
    void Kill() {
        ::kill(FPid, SIGKILL);
        int status = 0;
        ::waitpid(FPid, &status, 0);
        FPid = 0;
    }
    // Its input ends: the run ends as a run does. Its exit status.
    int Finish() {
        ::close(FInput);
        FInput = -1;
        int status = 0;
        ::waitpid(FPid, &status, 0);
        FPid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool Running() const { return FPid != 0; }

    std::string Path;

private:
    pid_t FPid = 0;
    int FInput = -1;
};

}  // namespace kelvane_test
