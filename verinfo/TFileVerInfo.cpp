/*
 * Loads a file's version data through the given source and answers string lookups from the block
 * held in FVersionData. Until SetFileName has stored a block, the lookups give empty strings.
 * GetVersionString gets the table name from GetTranslation, builds a full path and passes it to
 * QueryVersionValue, which searches the block again on each call.
 */
#include "TFileVerInfo.h"

#include "ByteReader.h"
#include "VersionBlock.h"

#include <cstdio>

namespace vexa {
namespace {

constexpr const char* kTranslationPath = "\\VarFileInfo\\Translation";
constexpr const char* kStringTablesPath = "\\StringFileInfo\\";
constexpr std::size_t kTranslationEntrySize = 4;

} // namespace

TFileVerInfo::TFileVerInfo(FileVersionSource source, LanguageSource language)
    : source_(std::move(source)), language_(std::move(language)) {}

void TFileVerInfo::SetFileName(const std::string& value) {
    FFileName = value;
    // Dropping the old data before the source runs keeps a failed or throwing read from leaving
    // the previous file's answers under the new name.
    FVersionData.reset();
    FLargeIcon.clear();
    FSmallIcon.clear();
    std::optional<FileVersionData> data = source_(FFileName);
    if (!data || data->block.empty()) {
        return;
    }
    FVersionData = std::move(data->block);
    FLargeIcon = std::move(data->largeIcon);
    FSmallIcon = std::move(data->smallIcon);
}

std::string TFileVerInfo::GetTranslation() const {
    if (!FVersionData) {
        return {};
    }
    const std::optional<VersionValue> table = findVersionValue(*FVersionData, kTranslationPath);
    if (!table) {
        return {};
    }
    // The division drops an incomplete last entry, so both u16 reads at an index below count lie
    // inside the value.
    const std::size_t count = table->value.size() / kTranslationEntrySize;
    if (count == 0) {
        return {};
    }
    // Scan from the last entry to the first: a later entry in the user's language wins, the
    // first entry is taken when no later one is.
    const ByteReader reader(table->value);
    const LangId userLanguage = language_();
    std::size_t chosen = count - 1;
    while (chosen > 0 && *reader.u16(chosen * kTranslationEntrySize) != userLanguage) {
        --chosen;
    }
    // Eight digits and the NUL fill this exactly: language 0x0411 with code page 0x03A4 gives
    // 041103A4.
    char text[9];
    std::snprintf(text, sizeof text, "%04X%04X", *reader.u16(chosen * kTranslationEntrySize),
                  *reader.u16(chosen * kTranslationEntrySize + 2));
    return text;
}

std::string TFileVerInfo::QueryVersionValue(const std::string& subBlock) const {
    if (!FVersionData) {
        return {};
    }
    const std::optional<VersionValue> value = findVersionValue(*FVersionData, subBlock);
    return value ? versionValueText(*value) : std::string();
}

std::string TFileVerInfo::GetVersionString(const std::string& key) const {
    // Without a translation the path has two backslashes in a row, which findVersionValue refuses,
    // so the result is empty.
    return QueryVersionValue(kStringTablesPath + GetTranslation() + "\\" + key);
}

std::string serverSoftwareOf(const std::string& executablePath) {
    TFileVerInfo info;
    info.SetFileName(executablePath);
    return info.GetProductName() + "/" + info.GetProductVersion();
}

} // namespace vexa
