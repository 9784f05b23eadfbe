#pragma once

#include <filesystem>
#include <string>

namespace vexa {

/// The screen-cast portal's restore token, kept so that the desktop asks the user for consent
/// only once. The file and its folder are readable by their user only.
class RestoreTokenFile {
public:
    explicit RestoreTokenFile(std::filesystem::path path) : path_(std::move(path)) {}

    /// $XDG_STATE_HOME/vexa/screencast-restore-token, with ~/.local/state when XDG_STATE_HOME is
    /// unset or not absolute. Empty when neither it nor HOME is set.
    static std::filesystem::path defaultPath();

    /// The stored token, or "" when there is none or the file holds something the portal would
    /// reject (it takes UUID strings only).
    std::string load() const;

    /// Replaces the stored token; "" removes it. Creates the folder (0700) and the file (0600).
    /// Returns an explanation when it could not, else "".
    std::string store(const std::string& token) const;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// Whether `text` is a UUID string (8-4-4-4-12 hexadecimal digits), as the portal demands.
bool isUuidText(const std::string& text);

} // namespace vexa
