// A benchmark case in a child process of its own, so that its time and
// memory are its own and a case that runs away is stopped without taking
// the program with it.
//
// The child marks each phase it measures: Begin hands memory freed so far
// back to the system (malloc_trim) and resets the peak (clear_refs 5), End
// reports the phase's seconds and its peak above what the process held at
// Begin (VmHWM less VmRSS then), the peak as a whole and that base. The
// figures go up a pipe as "key value" lines as soon as they are known; the
// parent watches the child and kills it past a time or memory limit
// (ALPHASHAPE_BENCH_TIMEOUT seconds, default 900; ALPHASHAPE_BENCH_MAX_MB
// resident, default 8000): the phase it was in then is reported as
// killed (1 time, 2 memory) with the time and memory it had reached.
#pragma once

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace tarnex_bench {

// kB of a line of a /proc status file ("VmHWM:", "VmRSS:"); 0 when absent.
inline double StatusKb(const std::string& path, const std::string& key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size());
    return 0;
}

using TClock = std::chrono::steady_clock;
using TFigures = std::map<std::string, double>;

// The child's side: phases and figures sent to the parent.
class TCaseReport {
public:
    explicit TCaseReport(int fd) : FFd(fd) {}

    void Put(const std::string& key, double value) { Send(key + " " + Number(value)); }

    // Starts phase name (its figures are name_s, name_peakMB, name_absMB,
    // name_baseMB).
    void Begin(const std::string& name) {
        malloc_trim(0);
        {
            std::ofstream clear("/proc/self/clear_refs");
            clear << "5";
        }
        FPhase = name;
        FBase = StatusKb("/proc/self/status", "VmRSS:");
        Send("begin " + name + " " + Number(FBase));
        FStart = TClock::now();
    }

    // Ends the phase begun last; its seconds.
    double End() {
        const double s = std::chrono::duration<double>(TClock::now() - FStart).count();
        const double hwm = StatusKb("/proc/self/status", "VmHWM:");
        Put(FPhase + "_s", s);
        Put(FPhase + "_peakMB", (hwm - FBase) / 1024);
        Put(FPhase + "_absMB", hwm / 1024);
        Put(FPhase + "_baseMB", FBase / 1024);
        return s;
    }

    // Resident memory now, after freed memory went back to the system (MB).
    static double ResidentMB() {
        malloc_trim(0);
        return StatusKb("/proc/self/status", "VmRSS:") / 1024;
    }

private:
    static std::string Number(double v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return buf;
    }
    void Send(const std::string& line) {
        const std::string l = line + "\n";
        if (::write(FFd, l.data(), l.size()) != static_cast<ssize_t>(l.size())) ::_exit(3);
    }

    int FFd;
    std::string FPhase;
    double FBase = 0;
    TClock::time_point FStart;
};

struct TCaseLimits {
    double Seconds = 900, MB = 8000;
    static TCaseLimits FromEnvironment() {
        TCaseLimits l;
        if (const char* t = std::getenv("ALPHASHAPE_BENCH_TIMEOUT")) l.Seconds = std::atof(t);
        if (const char* m = std::getenv("ALPHASHAPE_BENCH_MAX_MB")) l.MB = std::atof(m);
        return l;
    }
};

// Runs body in a child and returns what it reported. A child that raised
// reports error 1; one that died otherwise, error 2. A phase cut short by
// the limits has name_killed (1 time, 2 memory), name_s (the seconds it had
// run) and name_peakMB (the most it held above its base, as the parent saw
// it).
inline TFigures RunForkedCase(const std::function<void(TCaseReport&)>& body,
                              const TCaseLimits& limits = TCaseLimits::FromEnvironment()) {
    int fd[2];
    if (::pipe(fd) != 0) std::abort();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) std::abort();
    if (child == 0) {
        ::close(fd[0]);
        TCaseReport report(fd[1]);
        try {
            body(report);
        } catch (...) {
            report.Put("error", 1);
        }
        ::_exit(0);
    }
    ::close(fd[1]);
    const std::string status = "/proc/" + std::to_string(child) + "/status";
    TFigures got;
    std::string pending, phase;
    double phaseBaseKb = 0, phaseMostKb = 0;
    TClock::time_point phaseStart = TClock::now();
    const TClock::time_point start = TClock::now();
    int killed = 0;
    const auto take = [&](const std::string& line) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "begin") {
            in >> phase >> phaseBaseKb;
            phaseMostKb = phaseBaseKb;
            phaseStart = TClock::now();
            return;
        }
        double v = 0;
        in >> v;
        got[key] = v;
        if (key == phase + "_s") phase.clear();
    };
    for (;;) {
        pollfd p{fd[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buf[4096];
            const ssize_t n = ::read(fd[0], buf, sizeof buf);
            if (n <= 0) break;
            pending.append(buf, static_cast<size_t>(n));
            for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
                take(pending.substr(0, eol));
                pending.erase(0, eol + 1);
            }
        }
        const double rss = StatusKb(status, "VmRSS:");
        phaseMostKb = std::max({phaseMostKb, rss, StatusKb(status, "VmHWM:")});
        const double elapsed = std::chrono::duration<double>(TClock::now() - start).count();
        if (elapsed > limits.Seconds) killed = 1;
        else if (rss / 1024 > limits.MB) killed = 2;
        if (killed) {
            ::kill(child, SIGKILL);
            break;
        }
    }
    ::close(fd[0]);
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    if (killed) {
        const std::string name = phase.empty() ? "case" : phase;
        got[name + "_killed"] = killed;
        got[name + "_s"] = std::chrono::duration<double>(TClock::now() - phaseStart).count();
        got[name + "_peakMB"] = (phaseMostKb - phaseBaseKb) / 1024;
        got[name + "_absMB"] = phaseMostKb / 1024;
    } else if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
        got["error"] = 2;
    }
    return got;
}

}  // namespace tarnex_bench
