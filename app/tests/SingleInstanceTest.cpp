// The single-instance marker and the foreground requests between two copies, in a private directory.
#include "SingleInstance.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace vexa {
namespace {

using State = InstanceMarker::State;
constexpr int kWaitMs = 5000;

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(directory.isValid()); }

    QString marker = QString::fromLatin1(kInstanceMarkerName);
    QTemporaryDir directory;
    QString socketPath() const {
        return foregroundSocketPath(directory.path(), QString::fromLatin1(kMainWindowClassName));
    }
};

TEST_F(SingleInstance, OnlyOneCopyHoldsTheMarkerUntilItReleasesIt) {
    auto first = std::make_unique<InstanceMarker>(directory.path(), marker);
    EXPECT_EQ(first->state(), State::Created);
    {
        InstanceMarker second(directory.path(), marker);
        EXPECT_EQ(second.state(), State::AlreadyExists);
    }
    // A second copy that ended does not free the marker the first one holds.
    EXPECT_EQ(InstanceMarker(directory.path(), marker).state(), State::AlreadyExists);
    EXPECT_EQ(InstanceMarker(directory.path(), QStringLiteral("OtherHost")).state(), State::Created);

    first->release();
    EXPECT_EQ(InstanceMarker(directory.path(), marker).state(), State::Created)
        << "after the first copy ended, a new copy is not the first";
    first.reset();
    EXPECT_EQ(InstanceMarker(directory.path(), marker).state(), State::Created);
}

TEST_F(SingleInstance, AMarkerFileLeftBehindDoesNotBlockAndAMissingDirectoryRunsAnyway) {
    {
        InstanceMarker crashed(directory.path(), marker);
        ASSERT_EQ(crashed.state(), State::Created);
    }
    ASSERT_TRUE(QFile::exists(directory.filePath(marker + QStringLiteral(".lock"))));
    EXPECT_EQ(InstanceMarker(directory.path(), marker).state(), State::Created);
    EXPECT_EQ(InstanceMarker(directory.filePath(QStringLiteral("missing")), marker).state(),
              State::Unavailable);
}

TEST_F(SingleInstance, AForegroundRequestReachesTheRunningCopyWithItsActivationToken) {
    ForegroundListener listener(socketPath());
    ASSERT_TRUE(listener.listening());
    QSignalSpy requests(&listener, &ForegroundListener::foregroundRequested);
    const QByteArray longest(kMaxActivationTokenSize, 'k');
    const struct {
        QByteArray sent;
        QByteArray received;
    } cases[] = {
        {{}, {}},
        {"sway/1_2.3-ABC:xyz", "sway/1_2.3-ABC:xyz"},
        {longest, longest},
        // Tokens that cannot travel are left out; the request itself still goes.
        {longest + 'k', {}},
        {"two words", {}},
        {"line\nbreak", {}},
        {"caf\xc3\xa9", {}},
        {"tab\t", {}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(requestForeground(socketPath(), c.sent)) << c.sent.constData();
        ASSERT_TRUE(requests.wait(kWaitMs)) << c.sent.constData();
        ASSERT_EQ(requests.count(), 1);
        EXPECT_EQ(requests.takeFirst().at(0).toByteArray(), c.received) << c.sent.constData();
    }

    listener.close();
    EXPECT_FALSE(QFile::exists(socketPath()));
    EXPECT_FALSE(requestForeground(socketPath())) << "a request reached a closed window";
}

TEST_F(SingleInstance, TheLaunchersTokenIsTakenOutOfTheEnvironment) {
    const struct {
        const char* value;
        QByteArray token;
    } cases[] = {
        {"launcher-token_1", "launcher-token_1"},
        {"", {}},
        {"with space", {}},
    };
    for (const auto& c : cases) {
        qputenv("XDG_ACTIVATION_TOKEN", c.value);
        EXPECT_EQ(takeActivationToken(), c.token) << c.value;
        EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN")) << c.value;
    }
    EXPECT_EQ(takeActivationToken(), QByteArray()) << "no variable";
}

TEST_F(SingleInstance, OnlyTheForegroundRequestCounts) {
    ForegroundListener listener(socketPath());
    QSignalSpy requests(&listener, &ForegroundListener::foregroundRequested);
    const auto sendRaw = [&](const QByteArray& bytes) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = socketPath().toLocal8Bit();
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())), bytes.size());
        ::close(fd);
    };
    for (const QByteArray& bytes :
         {QByteArray("quit\n"), QByteArray("foreground?"), QByteArray("x"), QByteArray("foreground"),
          QByteArray("foreground \n"), QByteArray("foregroundx\n"), QByteArray("foreground  token\n"),
          QByteArray("foreground a b\n"), QByteArray("foreground tok\x01\n"),
          QByteArray("foreground\ttoken\n"),
          "foreground " + QByteArray(kMaxActivationTokenSize + 1, 'k') + "\n",
          "foreground " + QByteArray(100000, 'k')}) {
        sendRaw(bytes);
    }
    // A real request after the others: once it has arrived, the others have been read.
    ASSERT_TRUE(requestForeground(socketPath(), "last"));
    ASSERT_TRUE(requests.wait(kWaitMs));
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.takeFirst().at(0).toByteArray(), QByteArray("last"));

    // The request as copies before activation tokens send it.
    sendRaw("foreground\n");
    ASSERT_TRUE(requests.wait(kWaitMs));
    EXPECT_EQ(requests.takeFirst().at(0).toByteArray(), QByteArray());
}

// A handler of the request runs from Qt's event loop, which lets no exception through: the
// listener drops that connection and serves the next one.
TEST_F(SingleInstance, AHandlerThatThrowsCostsOnlyItsOwnRequest) {
    ForegroundListener listener(socketPath());
    ASSERT_TRUE(listener.listening());
    QSignalSpy requests(&listener, &ForegroundListener::foregroundRequested);
    std::vector<QByteArray> handled;
    QObject::connect(&listener, &ForegroundListener::foregroundRequested, &listener,
                     [&handled](const QByteArray& token) {
                         handled.push_back(token);
                         if (token == "first") {
                             throw std::runtime_error("the handler failed");
                         }
                     });
    for (const QByteArray& token : {QByteArray("first"), QByteArray("second")}) {
        ASSERT_TRUE(requestForeground(socketPath(), token)) << token.constData();
        ASSERT_TRUE(requests.wait(kWaitMs)) << token.constData();
    }
    EXPECT_EQ(handled, (std::vector<QByteArray>{"first", "second"}));
    EXPECT_TRUE(listener.listening());
}

TEST_F(SingleInstance, ASocketLeftByACrashedCopyIsRefusedThenReplaced) {
    {
        // A socket file whose listener is gone, as a copy that crashed leaves it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = socketPath().toLocal8Bit();
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(fd, 1), 0);
        ::close(fd);
    }
    ASSERT_TRUE(QFile::exists(socketPath()));
    EXPECT_FALSE(requestForeground(socketPath()));

    ForegroundListener listener(socketPath());
    EXPECT_TRUE(listener.listening());
    QSignalSpy requests(&listener, &ForegroundListener::foregroundRequested);
    EXPECT_TRUE(requestForeground(socketPath()));
    EXPECT_TRUE(requests.wait(kWaitMs));
}

TEST_F(SingleInstance, NoListenerMeansNoRequest) {
    EXPECT_FALSE(requestForeground(socketPath()));
    EXPECT_FALSE(requestForeground(directory.filePath(QString(200, QLatin1Char('x')))));
}

} // namespace
} // namespace vexa
