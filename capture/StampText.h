#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace vexa {

/// The user's date and time separators.
struct StampSeparators {
    std::string date = "/";
    std::string time = ":";
};

/// The separators of a locale's short date and time formats (LC_TIME's D_FMT and T_FMT):
/// the text between the first two fields, kept when it is one to three ASCII punctuation
/// characters or blanks; otherwise "/" and ":" (for example in ja_JP, whose formats use
/// 年月日 and 時分秒).
StampSeparators separatorsFromFormats(std::string_view dateFormat, std::string_view timeFormat);

/// The separators of the environment's LC_TIME locale.
StampSeparators separatorsFromEnvironment();

/// The stamp: "yyyy/MM/dd", "HH:mm:ss", both joined by one blank, or nothing, with the
/// separators in place of "/" and ":".
std::string stampText(bool showDate, bool showTime, const std::tm& localTime,
                      const StampSeparators& separators);

} // namespace vexa
