/*
 * Checks which certificate and key files TlsContext::load takes and with which words it refuses
 * the others. Each test gets a fresh folder holding a self-signed pair that loads, then changes
 * one thing about one file: its mode, its kind, its size or the link leading to it. The refusal's
 * text is compared whole, so a change of wording in the loader has to be made here too.
 */
#include "TlsTestPeer.h"
#include "Transport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vexa {
namespace {

/// A certificate and its key in a folder of the test's own.
class TlsKeyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number and the test's name keep tests that run at the same time out of each
        // other's folders.
        folder = std::filesystem::temp_directory_path() /
                 ("vexa-tls-key-" + std::to_string(std::random_device{}()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        files = testing::writeSelfSignedFiles(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    /// Why loading is refused; "(taken)" when it is not.
    static std::string refusal(const std::string& certificate, const std::string& key) {
        try {
            // The loaded context is dropped at once, as only the outcome matters. An exception
            // that is not a runtime_error passes through and fails the test.
            TlsContext::load(certificate, key);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "(taken)";
    }

    /// A copy of the key with `mode`.
    std::string keyWithMode(const std::string& name, mode_t mode) const {
        const std::string copy = (folder / name).string();
        // copy_file throws when the target exists, so a name can be used only once within a test.
        std::filesystem::copy_file(files.key, copy);
        // The mode is set by chmod after copying because the umask does not touch it there; a mode
        // given at creation could lose bits such as the group's write bit in 0620.
        EXPECT_EQ(::chmod(copy.c_str(), mode), 0);
        return copy;
    }

    std::filesystem::path folder;
    testing::SelfSignedFiles files;
};

TEST_F(TlsKeyFileTest, TakesOnlyARegularFileOthersCannotReadNorAnyoneButItsOwnerChange) {
    const std::string mending = "; make it private: chmod 600 ";
    // In these rows a key is taken when mode & 027 is zero, that is, no group write and nothing
    // for others: 0650 leaves 0, 0620 leaves 020. Even a lone execute bit for others, as in 0601,
    // is refused.
    const struct {
        mode_t mode;
        const char* refusal; ///< after "TLS key PATH ", nullptr when taken
    } rows[] = {
        {0600, nullptr},
        {0400, nullptr},
        {0640, nullptr}, // its group may read it (Debian's ssl-cert group)
        {0650, nullptr}, // group execute gives nobody the key
        {0700, nullptr},
        {0644, "can be read or written by other users (mode 0644)"},
        {0604, "can be read or written by other users (mode 0604)"},
        {0660, "can be read or written by other users (mode 0660)"},
        {0620, "can be read or written by other users (mode 0620)"},
        {0601, "can be read or written by other users (mode 0601)"},
    };
    for (const auto& row : rows) {
        // The mode is written in decimal here, so 0600 gives "key-384"; the name only has to
        // differ from row to row.
        const std::string key = keyWithMode("key-" + std::to_string(row.mode), row.mode);
        EXPECT_EQ(refusal(files.certificate, key),
                  row.refusal == nullptr ? "(taken)" : "TLS key " + key + " " + row.refusal + mending + key)
            << std::oct << row.mode;
    }
}

TEST_F(TlsKeyFileTest, ALinkIsFollowedAndTheFileItLeadsToIsChecked) {
    // certbot's keys are links into its archive: the link's own mode (always 777) says nothing.
    const std::string toPrivate = (folder / "link-to-private").string();
    std::filesystem::create_symlink(files.key, toPrivate);
    EXPECT_EQ(refusal(files.certificate, toPrivate), "(taken)");

    // The mode that counts is the target's, but the message and its chmod advice name the path
    // that was passed in, here the link.
    const std::string toReadable = (folder / "link-to-readable").string();
    std::filesystem::create_symlink(keyWithMode("readable", 0644), toReadable);
    EXPECT_EQ(refusal(files.certificate, toReadable),
              "TLS key " + toReadable +
                  " can be read or written by other users (mode 0644); make it private: chmod 600 " +
                  toReadable);

    const std::string dangling = (folder / "link-to-nothing").string();
    // A link can be made to a file that does not exist; the system's own error text then ends the
    // refusal.
    std::filesystem::create_symlink(folder / "nothing", dangling);
    EXPECT_EQ(refusal(files.certificate, dangling), "TLS key " + dangling + ": No such file or directory");
}

TEST_F(TlsKeyFileTest, AFolderAFifoOrADeviceIsRefusedAtOnce) {
    // Opened without blocking: a FIFO nobody writes to is refused at once.
    const std::string fifo = (folder / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Each path is tried once as the key and once as the certificate, with the other file valid,
    // so the refusal can only concern the path under test.
    for (const std::string& notAFile : {folder.string(), fifo, std::string("/dev/null")}) {
        EXPECT_EQ(refusal(files.certificate, notAFile), "TLS key " + notAFile + ": not a regular file");
        EXPECT_EQ(refusal(notAFile, files.key), "TLS certificate " + notAFile + ": not a regular file");
    }
}

TEST_F(TlsKeyFileTest, AKeyFileLargerThanAnyKeyIsRefusedUnread) {
    const std::string large = keyWithMode("large", 0600);
    // Lengthens a valid, private key to 1048577 bytes, one more than 1 MiB, so its size is the
    // only ground for refusing it.
    std::filesystem::resize_file(large, 1024 * 1024 + 1);
    EXPECT_EQ(refusal(files.certificate, large), "TLS key " + large + ": larger than 1 MiB");
}

} // namespace
} // namespace vexa
