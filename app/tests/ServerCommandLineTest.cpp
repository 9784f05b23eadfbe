// vexa-server's command line.
#include "ServerCommandLine.h"

#include "ServerPlatform.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace vexa {
namespace {

using Action = ServerCommandLine::Action;

TEST(ServerCommandLine, ReadsPortsHelpAndVersion) {
    const struct {
        std::vector<std::string> arguments;
        Action action;
        long long port;
        const char* display;
        const char* screen = "";
    } rows[] = {
        {{}, Action::Serve, 80, ""},
        {{"--port", "8080"}, Action::Serve, 8080, ""},
        {{"-p", "0"}, Action::Serve, 0, ""},
        {{"--port=9000"}, Action::Serve, 9000, ""},
        {{"/p:8081"}, Action::Serve, 8081, ""},
        {{"/P:$50"}, Action::Serve, 0x50, ""},
        {{"--port", "70000"}, Action::Serve, 70000, ""}, // refused when the server starts
        {{"--display", ":5", "--port", "1"}, Action::Serve, 1, ":5"},
        {{"--display=:7"}, Action::Serve, 80, ":7"},
        {{"--screen", "test-pattern", "-p", "0"}, Action::Serve, 0, "", "test-pattern"},
        {{"--screen=x11", "--display", ":3"}, Action::Serve, 80, ":3", "x11"},
        {{"--help"}, Action::Help, 80, ""},
        {{"-h", "--port", "1"}, Action::Help, 1, ""},
        {{"--version"}, Action::Version, 80, ""},
        {{"-V"}, Action::Version, 80, ""},
    };
    for (const auto& row : rows) {
        const ServerCommandLine command = parseServerCommandLine(row.arguments);
        EXPECT_EQ(command.action, row.action) << ::testing::PrintToString(row.arguments);
        EXPECT_EQ(command.port, row.port) << ::testing::PrintToString(row.arguments);
        EXPECT_EQ(command.display, row.display) << ::testing::PrintToString(row.arguments);
        EXPECT_EQ(command.screen, row.screen) << ::testing::PrintToString(row.arguments);
    }
}

TEST(ServerCommandLine, ReadsTheNetworkOptions) {
    const ServerCommandLine none = parseServerCommandLine({"--port", "8080"});
    EXPECT_TRUE(none.bindAddresses.empty());
    EXPECT_TRUE(none.allow.empty());
    EXPECT_TRUE(none.authFile.empty());
    EXPECT_TRUE(none.tlsCertificate.empty());
    EXPECT_FALSE(none.stream);

    const ServerCommandLine all =
        parseServerCommandLine({"--bind", "127.0.0.1", "--bind=::1", "--allow", "10.0.0.0/8,::1",
                                "--allow=192.168.1.0/24", "--stream"});
    EXPECT_EQ(all.action, Action::Serve);
    EXPECT_EQ(all.bindAddresses, (std::vector<std::string>{"127.0.0.1", "::1"}));
    std::vector<std::string> networks;
    for (const Network& network : all.allow.networks()) {
        networks.push_back(network.text());
    }
    EXPECT_EQ(networks, (std::vector<std::string>{"10.0.0.0/8", "::1/128", "192.168.1.0/24"}));
    EXPECT_TRUE(all.stream);
}

TEST(ServerCommandLine, ReadsThePasswordOptionsOnEveryBuild) {
    EXPECT_EQ(parseServerCommandLine({"--auth-file", "users"}).authFile, "users");
    const struct {
        std::vector<std::string> arguments;
        const char* user;
    } hashRows[] = {
        {{"--hash-password"}, ""},
        {{"--hash-password", "alice"}, "alice"},
        {{"--hash-password", "--port", "1"}, ""},
    };
    for (const auto& row : hashRows) {
        const ServerCommandLine command = parseServerCommandLine(row.arguments);
        EXPECT_EQ(command.action, Action::HashPassword);
        EXPECT_EQ(command.hashUser, row.user);
    }
    EXPECT_NE(serverUsage().find("--auth-file FILE"), std::string::npos);
    EXPECT_NE(serverUsage().find("--hash-password [USER]"), std::string::npos);
}

TEST(ServerCommandLine, ReadsTheTlsOptionsOrSaysTheBuildHasNoTls) {
    const std::vector<std::string> arguments{"--tls-cert=cert.pem", "--tls-key", "key.pem"};
    if (hasTls()) {
        const ServerCommandLine all = parseServerCommandLine(arguments);
        EXPECT_EQ(all.tlsCertificate, "cert.pem");
        EXPECT_EQ(all.tlsKey, "key.pem");
        EXPECT_NE(serverUsage().find("--tls-cert FILE"), std::string::npos);
        return;
    }
    try {
        (void)parseServerCommandLine(arguments);
        ADD_FAILURE() << "--tls-cert was taken";
    } catch (const std::invalid_argument& refusal) {
        EXPECT_STREQ(refusal.what(),
                     "--tls-cert is not available in the Windows build, which serves plain HTTP");
    }
    EXPECT_NE(serverUsage().find("no --tls-cert or --tls-key yet: it serves plain HTTP"), std::string::npos);
    EXPECT_EQ(serverUsage().find("--tls-cert FILE"), std::string::npos);
}

TEST(ServerCommandLine, RefusesWhatItDoesNotUnderstand) {
    const std::vector<std::vector<std::string>> rows = {
        {"--port"},
        {"--port", "abc"},
        {"--port", "80x"},
        {"/p:"},
        {"/p:80:90"},
        {"--bogus"},
        {"8080"},
        {"--display"},
        {"--screen"},
        {"--bind"},
        {"--bind", "localhost"},
        {"--bind", "127.0.0.1/8"},
        {"--bind", "fe80::1%lo"},
        {"--allow", "10.0.0.1/8"},
        {"--allow", "10.0.0.0/8,"},
        {"--allow", "everyone"},
        {"--auth-file", ""},
        {"--tls-cert", "cert.pem"},
        {"--tls-key", "key.pem"},
        {"--stream=yes"},
        {"--hash-password", "a:b"},
    };
    for (const auto& arguments : rows) {
        EXPECT_THROW(parseServerCommandLine(arguments), std::invalid_argument)
            << ::testing::PrintToString(arguments);
    }
}

} // namespace
} // namespace vexa
