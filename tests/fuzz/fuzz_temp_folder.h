// A fuzz target's own folder in the temporary folder ($TMPDIR): made when
// first asked for and removed, with what it holds, when the process exits.
// A crash, which libFuzzer ends without the exit handlers, leaves it.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fuzztemp {

// A new folder named APrefix and six random characters; no trailing "/".
inline std::string OwnFolder(const std::string& APrefix) {
    struct TRemovedAtExit {
        std::vector<std::string> Folders;
        ~TRemovedAtExit() {
            for (const std::string& f : Folders) {
                std::error_code ec;
                std::filesystem::remove_all(f, ec);
            }
        }
    };
    static TRemovedAtExit removed;
    std::string pattern = (std::filesystem::temp_directory_path() / (APrefix + "_XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) std::abort();
    removed.Folders.push_back(pattern);
    return pattern;
}

}  // namespace fuzztemp
