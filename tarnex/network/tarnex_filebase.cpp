/*
 * Keeps the folder of a file-owning object with '/' at its end, so that file names can simply be
 * appended, and checks that folder before writing.
 */
#include "network/tarnex_filebase.h"

#include <filesystem>
#include <system_error>

#include "foundation/tarnex_functions.h"

namespace tarnex {

namespace {

std::string WithTrailingDelimiter(const std::string& Dir) {
    if (Dir.empty() || Dir.back() == '/') return Dir;
    return Dir + '/';
}

}  // namespace

TFileBase::TFileBase() {
    // With an error code current_path does not throw; on failure fDirectory stays empty.
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (!ec) fDirectory = WithTrailingDelimiter(cwd.string());
}

void TFileBase::SetDirectory(const std::string& Value) {
    if (fIsOpen) return;
    fDirectory = WithTrailingDelimiter(Value);
}

void TFileBase::CheckDirectory() const {
    std::error_code ec;
    if (fDirectory.empty() || !std::filesystem::is_directory(fDirectory, ec))
        throw Exception("Output directory does not exist");
    if (!IsDirectoryWriteable(fDirectory)) throw Exception("Output directory is not writeable");
}

}  // namespace tarnex
