#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vexa::testing {

/// A fresh directory under the system's temporary directory, removed with the object.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

/// Runs a build tool and waits for it; throws with its standard error when it fails.
void runTool(const std::string& program, const std::vector<std::string>& arguments);

void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);

} // namespace vexa::testing
