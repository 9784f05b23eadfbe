/*
 * Gives tests a scratch directory, a way to run a program to completion, and whole-file reading
 * and writing as raw bytes. Failures surface as std::runtime_error, so a broken setup stops the
 * test where it happens. Only the directory's clean-up ignores errors.
 */
#include "ToolRun.h"

#include "ChildProcess.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vexa::testing {

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexa-verinfo-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
    // pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing a filesystem error out of the
    // destructor.
    std::filesystem::remove_all(path_, ignored);
}

void runTool(const std::string& program, const std::vector<std::string>& arguments) {
    ChildProcess tool(program, arguments);
    // Output is discarded up to the first empty string; only then is the exit code collected.
    while (!tool.readLine().empty()) {
    }
    const int code = tool.wait();
    if (code != 0) {
        throw std::runtime_error(program + " failed (" + std::to_string(code) + "): " + tool.readError());
    }
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace vexa::testing
