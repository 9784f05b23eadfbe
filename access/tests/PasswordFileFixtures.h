#pragma once

#include "PasswordFile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vexa::testing {

/// "pw" in scrypt with N = 256 (made with libcrypt through Python's crypt module on Debian 12):
/// quick, for tests of the file's rules, and checked by every build.
inline constexpr const char* kScryptOfPw =
    "$7$66..../....saltsalt$.3BNTc1btOwNgHooRyKuC77dgsbRsfq3os8Uj5qdlUC";

/// Why the text is refused as a password file named "users"; "(taken)" when it is not.
inline std::string refusalOf(std::string_view text) {
    try {
        PasswordFile::parse(text, "users");
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(taken)";
}

/// A password file with one user, alice with the password "pw", in a folder of the test's own.
class PasswordFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("vexa-password-file-" + std::to_string(std::random_device{}()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        path = (dir / "users").string();
        std::ofstream(path) << "alice:" << kScryptOfPw << "\n";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    /// Why loading the file is refused; "(taken)" when it is not.
    std::string loadRefusal() const {
        try {
            PasswordFile::load(path);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "(taken)";
    }

    std::filesystem::path dir;
    std::string path;
};

} // namespace vexa::testing
