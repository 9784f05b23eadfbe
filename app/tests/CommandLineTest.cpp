// The desktop program's command-line rules: which arguments count, how a "/p:" argument is split
// into fields and how its port text is read.
#include "CommandLine.h"

#include "CaptureError.h"
#include "QStringPrinting.h"

#include <gtest/gtest.h>
#include <optional>

namespace vexa {
namespace {

TEST(CommandLine, ArgumentKindsIgnoreCaseButNotForm) {
    struct Row {
        const char* argument;
        bool port;
        bool start;
    };
    const Row rows[] = {
        {"/p:8080", true, false},  {"/P:8080", true, false}, {"/p:", true, false},  {"/p", false, false},
        {"-p:8080", false, false}, {"p:8080", false, false}, {"/s", false, true},   {"/S", false, true},
        {"-s", false, false},      {"/sx", false, false},    {"/s ", false, false}, {" /s", false, false},
        {"", false, false},
    };
    for (const Row& row : rows) {
        const QString argument = QString::fromUtf8(row.argument);
        EXPECT_EQ(isPortArgument(argument), row.port) << row.argument;
        EXPECT_EQ(isStartArgument(argument), row.start) << row.argument;
    }
}

TEST(CommandLine, DelimitedTextSplitsIntoFields) {
    struct Row {
        const char* text;
        QStringList fields;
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
    };
    for (const Row& row : rows) {
        EXPECT_EQ(splitDelimitedText(QString::fromUtf8(row.text), QLatin1Char(':')), row.fields) << row.text;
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
        const QString argument = QString::fromUtf8(row.argument);
        if (row.value) {
            EXPECT_EQ(portArgumentValue(argument), *row.value) << row.argument;
            continue;
        }
        try {
            portArgumentValue(argument);
            ADD_FAILURE() << row.argument << " was read as a number";
        } catch (const CaptureError& error) {
            EXPECT_EQ(std::string(error.what()), "'" + std::string(row.field) + "' は整数ではありません")
                << row.argument;
        }
    }
}

} // namespace
} // namespace vexa
