// The desktop program's command-line rules: which arguments count, how a "/p:" argument is split
// into fields and how its port text is read.
#include "CommandLine.h"

#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexa {
namespace {

TEST(CommandLine, ArgumentKindsIgnoreCaseButNotForm) {
    struct Row {
        const char* argument;
        bool port;
        bool start;
    };
    const Row rows[] = {
        {"/p:8080", true, false},  {"/P:8080", true, false}, {"/p:", true, false},     {"/p", false, false},
        {"-p:8080", false, false}, {"p:8080", false, false}, {"/s", false, true},      {"/S", false, true},
        {"-s", false, false},      {"/sx", false, false},    {"/s ", false, false},    {" /s", false, false},
        {"", false, false},        {"/ｓ", false, false},    {"/p：80", false, false},
    };
    for (const Row& row : rows) {
        const std::string argument = row.argument;
        EXPECT_EQ(isPortArgument(argument), row.port) << row.argument;
        EXPECT_EQ(isStartArgument(argument), row.start) << row.argument;
    }
}

TEST(CommandLine, DelimitedTextSplitsIntoFields) {
    struct Row {
        const char* text;
        std::vector<std::string> fields;
    };
    const Row rows[] = {
        {"/p:8080", {"/p", "8080"}},
        {"/p:", {"/p", ""}},
        {"/p:80:90", {"/p", "80", "90"}},
        {"/p::80", {"/p", "", "80"}},
        {"/p:::", {"/p", "", "", ""}},
        {"", {}},
        {"   ", {}},
        {"  /p : 80 ", {"/p", "80"}},
        {"/p:8 0", {"/p", "8", "0"}},
        {"/p:\t80", {"/p", "80"}},
        {"/p: :80", {"/p", "", "80"}},
        {"/p:\"8 0\"", {"/p", "8 0"}},
        {"/p:\"a\"\"b\":c", {"/p", "a\"b", "c"}},
        {"/p:\"open", {"/p", "open"}},
        {"/p:ポート", {"/p", "ポート"}},
        {"/p:ポ:ト", {"/p", "ポ", "ト"}},
        {"\x01/p\x1f:\x20\"8\"", {"/p", "8"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(splitDelimitedText(row.text, ':'), row.fields) << row.text;
    }
}

TEST(CommandLine, PortValueIsTheSecondFieldAsA32BitInteger) {
    struct Row {
        const char* argument;
        std::optional<std::int32_t> value; ///< nothing: the conversion error
        const char* field;                 ///< the text the conversion error quotes
    };
    const Row rows[] = {
        {"/p:8080", 8080, ""},
        {"/P:8080", 8080, ""},
        {"/p:80:90", 80, ""},
        {"/p:+80", 80, ""},
        {"/p:-1", -1, ""},
        {"/p:70000", 70000, ""},
        {"/p:$1F90", 0x1F90, ""},
        {"/p:x1f90", 0x1F90, ""},
        {"/p:0X1F90", 0x1F90, ""},
        {"/p:2147483647", 2147483647, ""},
        {"/p:-2147483648", -2147483647 - 1, ""},
        {"/p:\" 80\"", 80, ""},
        {"/p:", std::nullopt, ""},
        {"/p::80", std::nullopt, ""},
        {"/p:abc", std::nullopt, "abc"},
        {"/p:80x", std::nullopt, "80x"},
        {"/p:2147483648", std::nullopt, "2147483648"},
        {"/p:\"80 \"", std::nullopt, "80 "},
    };
    for (const Row& row : rows) {
        const std::string argument = row.argument;
        if (row.value) {
            EXPECT_EQ(portArgumentValue(argument), *row.value) << row.argument;
            continue;
        }
        try {
            portArgumentValue(argument);
            ADD_FAILURE() << row.argument << " was read as a number";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "'" + std::string(row.field) + "' は整数ではありません")
                << row.argument;
        }
    }
}

TEST(CommandLine, HelpAndVersionAreAskedBeforeTheWindow) {
    const struct {
        std::vector<std::string> arguments;
        DesktopRequest expected;
    } rows[] = {
        {{}, DesktopRequest::Run},
        {{"/p:8080", "/s"}, DesktopRequest::Run},
        {{"--help"}, DesktopRequest::Help},
        {{"/s", "-h"}, DesktopRequest::Help},
        {{"--version"}, DesktopRequest::Version},
        {{"-V", "--help"}, DesktopRequest::Version},
        {{"--HELP", "/help"}, DesktopRequest::Run},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(desktopRequest(row.arguments), row.expected) << ::testing::PrintToString(row.arguments);
    }
    EXPECT_TRUE(desktopUsage().starts_with("Usage: vexa [/p:PORT] [/s]\n"));
}

} // namespace
} // namespace vexa
