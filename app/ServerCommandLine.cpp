#include "ServerCommandLine.h"

#include "BasicCredentials.h"
#include "IntegerText.h"
#include "ServerPlatform.h"
#include "StopRequests.h"
#include "TextCase.h"

#include <stdexcept>

namespace vexa {
namespace {

long long portValue(const std::string& text) {
    const std::optional<std::int32_t> value = parseInteger(text);
    if (!value) {
        throw std::invalid_argument("'" + text + "' is not a port number");
    }
    return *value;
}

std::string bindAddress(const std::string& text) {
    if (!NetworkAddress::parse(text)) {
        throw std::invalid_argument("'" + text + "' is not an IPv4 or IPv6 address to listen on");
    }
    return text;
}

void needTls(const std::string& option) {
    if (!hasTls()) {
        throw std::invalid_argument(option +
                                    " is not available in the Windows build, which serves plain HTTP");
    }
}

std::string fileName(const std::string& option, const std::string& text) {
    if (text.empty()) {
        throw std::invalid_argument(option + " needs a file name");
    }
    return text;
}

} // namespace

ServerCommandLine parseServerCommandLine(const std::vector<std::string>& arguments) {
    ServerCommandLine command;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // "--name VALUE" or "--name=VALUE" for every option that takes a value.
        std::string value;
        auto takes = [&](const std::string& option) {
            if (argument == option) {
                if (i + 1 >= arguments.size()) {
                    throw std::invalid_argument(option + " needs a value");
                }
                value = arguments[++i];
                return true;
            }
            if (argument.starts_with(option + "=")) {
                value = argument.substr(option.size() + 1);
                return true;
            }
            return false;
        };
        if (argument == "-h" || argument == "--help") {
            command.action = ServerCommandLine::Action::Help;
        } else if (argument == "-V" || argument == "--version") {
            command.action = ServerCommandLine::Action::Version;
        } else if (takes("--port") || takes("-p")) {
            command.port = portValue(value);
        } else if (argument.size() >= 3 && equalsIgnoringCase(argument.substr(0, 3), "/p:")) {
            command.port = portValue(argument.substr(3));
        } else if (takes("--display")) {
            command.display = value;
        } else if (takes("--screen")) {
            command.screen = value;
        } else if (takes("--bind")) {
            command.bindAddresses.push_back(bindAddress(value));
        } else if (takes("--allow")) {
            command.allow.add(value);
        } else if (takes("--auth-file")) {
            command.authFile = fileName("--auth-file", value);
        } else if (takes("--tls-cert")) {
            needTls("--tls-cert");
            command.tlsCertificate = fileName("--tls-cert", value);
        } else if (takes("--tls-key")) {
            needTls("--tls-key");
            command.tlsKey = fileName("--tls-key", value);
        } else if (argument == "--stream") {
            command.stream = true;
        } else if (argument == "--hash-password") {
            command.action = ServerCommandLine::Action::HashPassword;
            // An optional user name follows.
            if (i + 1 < arguments.size() && !arguments[i + 1].starts_with("-")) {
                command.hashUser = arguments[++i];
                if (!isValidUserName(command.hashUser)) {
                    throw std::invalid_argument("'" + command.hashUser +
                                                "' cannot be a user name (no colon, no control characters)");
                }
            }
        } else {
            throw std::invalid_argument("unknown argument '" + argument + "'");
        }
    }
    if (command.tlsCertificate.empty() != command.tlsKey.empty()) {
        throw std::invalid_argument("--tls-cert and --tls-key go together");
    }
    return command;
}

std::string serverUsage() {
    std::string usage = "Usage: vexa-server [--port N] [--display NAME] [--screen NAME] [network options]\n";
    usage += "       vexa-server --hash-password [USER]\n";
    usage += "Serves a JPEG picture of the screen over HTTP: GET /capture?z=PERCENT&d&t\n"
             "\n"
             "  -p, --port N      TCP port to listen on, all IPv4 addresses (default 80;\n"
             "                    0 picks a free port). /p:N is accepted too.\n";
    usage += screenOptionsUsage();
    usage += "  -h, --help        show this help and exit\n"
             "  -V, --version     show the version and exit\n"
             "\n"
             "Network options (none given: all IPv4 addresses, every client, plain HTTP):\n"
             "      --bind ADDR   listen on this address only; repeat for more. IPv4 or IPv6:\n"
             "                    --bind 127.0.0.1 (this machine), --bind :: (all IPv6),\n"
             "                    --bind 0.0.0.0 --bind :: (all IPv4 and IPv6)\n"
             "      --allow NET[,NET...]  let in only clients of these networks (CIDR), for\n"
             "                    example --allow 192.168.1.0/24,fd00::/8,127.0.0.1; others are\n"
             "                    closed at once and logged once a minute per address\n";
    usage += authFileUsage();
    if (hasTls()) {
        usage += "      --tls-cert FILE --tls-key FILE  serve HTTPS (TLS 1.2 and 1.3) with this\n"
                 "                    certificate chain (PEM) and private key (PEM)\n";
    }
    usage += "      --stream      answer /stream?z=..&d&t&fps=N with a live MJPEG picture\n"
             "                    (fps 1..30, default 5; at most 16 viewers)\n";
    usage += "      --hash-password [USER]  read a password (without echo; 1 to 511 bytes)\n"
             "                    and print the line \"USER:hash\" for --auth-file (USER\n"
             "                    defaults to you)\n";
    if (!hasTls()) {
        usage += "This Windows build has no --tls-cert or --tls-key yet: it serves plain HTTP.\n"
                 "Use --bind and --allow to limit who reaches it.\n";
    }
    usage += "\n"
             "Query parameters of /capture: z=size in percent (low 8 bits, default 100),\n"
             "d = stamp the date, t = stamp the time.\n";
    usage += "Stops cleanly on " + std::string(stopRequestsText()) +
             ".\nExit status: 0 after a clean stop, 1 when the service cannot start or stop,\n"
             "2 on a bad command line.\n";
    return usage;
}

} // namespace vexa
