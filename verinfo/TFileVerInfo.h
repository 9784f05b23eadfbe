#pragma once

#include "FileVersionSource.h"
#include "UserLanguage.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexa {

/// The running program's own executable, as the kernel shows it to every process.
inline constexpr const char* kOwnExecutablePath = "/proc/self/exe";

/// Reads the version block of the file named by `FileName` and answers the string values
/// stored in it by key. Every answer is a new string (UTF-8) copied out of the block; a
/// missing file, block, translation or key gives the empty string, never an error.
class TFileVerInfo {
public:
    /// Gives the user's default language to the translation choice.
    using LanguageSource = std::function<LangId()>;

    /// Reads no file. `source` and `language` default to the file reader and the locale.
    explicit TFileVerInfo(FileVersionSource source = readFileVersionData,
                          LanguageSource language = GetUserDefaultLangID);

    const std::string& FileName() const { return FFileName; }
    /// Stores the name and reads that file at once (again when the name is the same),
    /// replacing whatever was held before.
    void SetFileName(const std::string& value);

    /// True exactly while a version block is held.
    bool HasVersionInfo() const { return FVersionData.has_value(); }
    /// The icons of the file last read, as .ico file bytes; empty when the file has none.
    /// They belong to the file read last: a file without version data leaves them empty.
    const IconData& LargeIcon() const { return FLargeIcon; }
    const IconData& SmallIcon() const { return FSmallIcon; }

    /// The translation string lookups use, as 8 upper-case hexadecimal digits (language ID,
    /// then code page), or empty. The last entry of "\VarFileInfo\Translation" in the user's
    /// default language wins; without one, the first entry.
    std::string GetTranslation() const;
    /// The value at a full sub-block path, up to its first NUL character, or empty.
    std::string QueryVersionValue(const std::string& subBlock) const;
    /// The value of `key` in the string table of the chosen translation, or empty.
    std::string GetVersionString(const std::string& key) const;
    std::string GetProductName() const { return GetVersionString("ProductName"); }
    std::string GetProductVersion() const { return GetVersionString("ProductVersion"); }
    std::string GetLegalCopyright() const { return GetVersionString("LegalCopyright"); }

private:
    FileVersionSource source_;
    LanguageSource language_;
    std::optional<std::vector<std::uint8_t>> FVersionData;
    std::string FFileName;
    IconData FLargeIcon;
    IconData FSmallIcon;
};

/// The server software string of the program at `executablePath`: its product name and
/// product version joined by "/" ("/" alone when it has no version block).
std::string serverSoftwareOf(const std::string& executablePath);

} // namespace vexa
