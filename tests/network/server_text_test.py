#!/usr/bin/env python3
"""vexa-server's text as users meet it, on either build: a folder and a user named in Japanese
(--hash-password 太郎, --auth-file in that folder, the right and a wrong password), password files as
editors save them (UTF-8 with a byte order mark taken, UTF-16 of either order refused by name), and
a piped password that ends in a blank (warned of, hashed as read). The Windows program runs under
Wine (in a tests/wine/wine-session), once in an English and once in a Japanese locale, its messages
read from a pipe and from a console. Loopback only.

Usage: server_text_test.py VEXA-SERVER[.EXE]     (exit 0 when every check holds)
"""
import base64
import os
import pty
import re
import select
import socket
import subprocess
import sys
import tempfile
import time

program = os.path.abspath(sys.argv[1])
windows = program.endswith(".exe")
failures = []

TARO = "太郎"
PASSWORD = "ひらけ ごま"
UTF8_MARK = b"\xef\xbb\xbf"


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)


def program_path(path):
    """A path as the program names it: Wine's Z: drive is the Unix root."""
    return "Z:" + path.replace("/", "\\") if windows else path


def command(arguments):
    return ([os.environ["VEXA_WINE"], program] if windows else [program]) + arguments


def run(arguments, stdin_bytes, environment):
    result = subprocess.run(command(arguments), input=stdin_bytes, capture_output=True, env=environment,
                            timeout=120)
    return result.returncode, result.stdout.replace(b"\r\n", b"\n"), result.stderr.replace(b"\r\n", b"\n")


def run_on_console(arguments, environment):
    """The program with a pseudo-terminal as standard input and output (Wine makes it the
    program's console); returns (exit status, what the terminal showed, standard error)."""
    master, slave = pty.openpty()
    process = subprocess.Popen(command(arguments), stdin=slave, stdout=slave, stderr=slave, env=environment)
    os.close(slave)
    screen = b""
    deadline = time.monotonic() + 120
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.2)
            if master in ready:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the program has ended
                    break
                if not chunk:
                    break
                screen += chunk
            elif process.poll() is not None:
                break
        process.wait(timeout=60)
    finally:
        os.close(master)
    return process.returncode, re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", screen).decode(errors="replace")


def write_private(path, data):
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "wb") as file:
        file.write(data)
    os.chmod(path, 0o600)


def status_of(port, user, password):
    token = base64.b64encode(f"{user}:{password}".encode()).decode()
    request = (f"GET /capture?z=10 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
               f"Authorization: Basic {token}\r\n\r\n")
    with socket.create_connection(("127.0.0.1", port), timeout=60) as client:
        client.sendall(request.encode())
        answer = b""
        while b"\r\n" not in answer:
            chunk = client.recv(4096)
            if not chunk:
                break
            answer += chunk
    return answer.split(b"\r\n", 1)[0].decode(errors="replace")


class Server:
    """The server on colour bars with a password file; the port read from its start-up line."""

    def __init__(self, users, environment):
        self.process = subprocess.Popen(
            command(["--port", "0", "--bind", "127.0.0.1", "--screen", "test-pattern", "--auth-file",
                     program_path(users)]),
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)
        self.port = None
        for line in self.process.stdout:
            match = re.search(rb"listening on \S+?:(\d+)", line)
            if match:
                self.port = int(match.group(1))
                return

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        return self.process.stderr.read().decode(errors="replace")


def hash_line(user, password, environment):
    status, output, errors = run(["--hash-password", user], password.encode() + b"\n", environment)
    return status, output.decode(errors="replace"), errors.decode(errors="replace")


def check_in_locale(folder, name, environment):
    # A folder and a user named in Japanese.
    home = os.path.join(folder, name, "ユーザー", TARO)
    os.makedirs(home)
    users = os.path.join(home, "vexa-users")
    status, line, errors = hash_line(TARO, PASSWORD, environment)
    check(status == 0 and line.startswith(TARO + ":$7$") and errors == "",
          f"{name}: --hash-password {TARO} writes {TARO}: in UTF-8 ({status}: {line!r} {errors!r})")
    write_private(users, line.encode())
    server = Server(users, environment)
    if server.port is None:
        check(False, f"{name}: the server starts with --auth-file {program_path(users)}: {server.stop()!r}")
        return
    right, wrong = status_of(server.port, TARO, PASSWORD), status_of(server.port, TARO, "ひらけ")
    log = server.stop()
    check(right == "HTTP/1.1 200 OK" and wrong == "HTTP/1.1 401 Unauthorized",
          f"{name}: {TARO} with a password file in {program_path(home)}: right {right}, wrong {wrong} ({log!r})")

    # The file's name in a message, to a pipe and to a console.
    missing = program_path(os.path.join(home, "なし"))
    status, _, errors = run(["--auth-file", missing, "--screen", "test-pattern"], b"", environment)
    check(status != 0 and ("password file " + missing).encode() in errors,
          f"{name}: a missing file is named in UTF-8 on a pipe: {errors!r}")
    status, shown = run_on_console(["--auth-file", missing, "--screen", "test-pattern"], environment)
    check(status != 0 and "password file " + missing in shown,
          f"{name}: a missing file is named right on a console: {shown!r}")


def check_files_as_editors_save_them(folder, environment):
    status, line, _ = hash_line("alice", "pw", environment)
    check(status == 0 and line.startswith("alice:$7$"), "--hash-password alice: " + line.strip())
    text = "# users\r\n" + line.strip() + "\r\n"
    rows = [
        ("UTF-8 with a byte order mark", UTF8_MARK + text.encode(), None),
        ("UTF-16 LE with a byte order mark", b"\xff\xfe" + text.encode("utf-16-le"), "UTF-16 LE"),
        ("UTF-16 LE without one", text.encode("utf-16-le"), "UTF-16 LE"),
        ("UTF-16 BE with a byte order mark", b"\xfe\xff" + text.encode("utf-16-be"), "UTF-16 BE"),
        ("UTF-16 BE without one", text.encode("utf-16-be"), "UTF-16 BE"),
    ]
    for what, data, encoding in rows:
        users = os.path.join(folder, "users-" + re.sub(r"\W+", "-", what))
        write_private(users, data)
        if encoding is None:
            server = Server(users, environment)
            answer = status_of(server.port, "alice", "pw") if server.port else "(no start)"
            log = server.stop()
            check(answer == "HTTP/1.1 200 OK", f"{what}: the first user logs in: {answer} {log!r}")
        else:
            status, _, errors = run(["--auth-file", program_path(users), "--screen", "test-pattern"], b"",
                                    environment)
            message = errors.decode(errors="replace")
            check(status != 0 and f"the file is saved as {encoding}; save it as UTF-8" in message,
                  f"{what}: refused, naming the encoding and UTF-8: {message.strip()!r}")


def check_password_ending_in_a_blank(folder, environment):
    status, line, errors = hash_line("bob", "secret ", environment)
    check(status == 0 and "the password ends in a space; cmd's `echo x |` adds one" in errors,
          f"a piped password ending in a space is warned of: {errors!r}")
    _, _, tab = hash_line("bob", "secret\t", environment)
    check("the password ends in a tab" in tab, f"and one ending in a tab: {tab!r}")
    _, _, quiet = hash_line("bob", "secret", environment)
    check(quiet == "", f"a password without one is not: {quiet!r}")
    users = os.path.join(folder, "blank-users")
    write_private(users, line.encode())
    server = Server(users, environment)
    read, trimmed = status_of(server.port, "bob", "secret "), status_of(server.port, "bob", "secret")
    server.stop()
    check(read == "HTTP/1.1 200 OK" and trimmed == "HTTP/1.1 401 Unauthorized",
          f"what was read is what is hashed: {read!r} with the space, {trimmed!r} without")


def compiled_locales(folder):
    """en_US.UTF-8 and ja_JP.UTF-8 compiled into a folder of the test's own (LOCPATH): the machine
    need not have them installed. Wine takes its code pages and the user's language from them."""
    path = os.path.join(folder, "locales")
    os.makedirs(path)
    for name in ("en_US", "ja_JP"):
        subprocess.run(["localedef", "-c", "-i", name, "-f", "UTF-8", os.path.join(path, name + ".UTF-8")],
                       check=False, capture_output=True, timeout=120)
        if not os.path.isdir(os.path.join(path, name + ".UTF-8")):
            raise SystemExit(f"localedef cannot make {name}.UTF-8 (install the locales package)")
    return path


def main():
    with tempfile.TemporaryDirectory(prefix="vexa-text-") as folder:
        base = dict(os.environ)
        if windows:
            locales = compiled_locales(folder)
            settings = [("English", "en_US.UTF-8"), ("Japanese", "ja_JP.UTF-8")]
            for name, locale in settings:
                environment = dict(base, LOCPATH=locales, LANG=locale, LC_ALL=locale)
                check_in_locale(folder, name, environment)
            environment = dict(base, LOCPATH=locales, LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8")
        else:
            environment = dict(base, LANG="C.UTF-8", LC_ALL="C.UTF-8")
            check_in_locale(folder, "C.UTF-8", environment)
        check_files_as_editors_save_them(folder, environment)
        check_password_ending_in_a_blank(folder, environment)
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
