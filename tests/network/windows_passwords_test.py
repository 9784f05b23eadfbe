#!/usr/bin/env python3
"""vexa-server.exe's password file under Wine, from the outside: --hash-password, the file's
access check, the challenge, the right and wrong passwords, the slowing down of guesses, and one
file format with the Linux build (each build checks the other's hashes). Loopback only; run in a
Wine session (tests/wine/wine-session), which exports VEXA_WINE.

Usage: windows_passwords_test.py WINDOWS-VEXA-SERVER.EXE LINUX-VEXA-SERVER
       (exit 0 when every check holds)
"""
import base64
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

windows_server, linux_server = (os.path.abspath(path) for path in sys.argv[1:3])
wine = os.environ.get("VEXA_WINE")
failures = []

# The server's slowing down of guesses: 5 failures from one address are free, the next check
# waits at least half a second.
FREE_FAILURES = 5
FIRST_SPACING = 0.5


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)


def windows_path(path):
    """A Unix path as the Windows program names it (Wine's Z: drive is the Unix root)."""
    return "Z:" + path.replace("/", "\\")


def run_windows(arguments, stdin_text):
    result = subprocess.run([wine, windows_server, *arguments], input=stdin_text.encode(), capture_output=True,
                            timeout=120)
    return result.returncode, result.stdout.decode().replace("\r\n", "\n"), result.stderr.decode()


def hash_on_linux(password):
    result = subprocess.run([linux_server, "--hash-password", "bob"], input=password + "\n",
                            capture_output=True, text=True, timeout=60)
    return result.stdout


def write_private(path, text):
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as file:
        file.write(text)
    os.chmod(path, 0o600)


class Server:
    """A server with the password file on colour bars; the port read from its start-up line."""

    def __init__(self, program, users):
        windows = program.endswith(".exe")
        command = [wine, program] if windows else [program]
        self.name = os.path.basename(program)
        self.windows = windows
        self.process = subprocess.Popen(
            [*command, "--port", "0", "--bind", "127.0.0.1", "--screen", "test-pattern", "--auth-file",
             windows_path(users) if windows else users],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        for line in self.process.stdout:
            match = re.search(r"listening on \S+?:(\d+)", line)
            if match:
                self.port = int(match.group(1))
                return
        raise SystemExit(self.name + " did not start: " + self.process.stderr.read())

    def stop(self):
        """Ends the server with a SIGINT (Wine makes it the console's Ctrl+C). 64-bit Wine may
        start the Windows program through start.exe, which passes no signal on: the program is
        then a process of its own, started after it, its command line naming the .exe."""
        self.process.send_signal(signal.SIGINT)
        if self.windows:
            for entry in os.listdir("/proc"):
                if not entry.isdigit() or int(entry) <= self.process.pid:
                    continue
                try:
                    with open(f"/proc/{entry}/cmdline", "rb") as file:
                        command_line = file.read().decode(errors="replace")
                except OSError:
                    continue
                if self.name in command_line and "start.exe" not in command_line and "python" not in command_line:
                    os.kill(int(entry), signal.SIGINT)
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        return self.process.stderr.read()


def get(port, user=None, password=None, source="127.0.0.1"):
    """GET /capture?z=10 from a source address of its own: status line, headers, body."""
    request = "GET /capture?z=10 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
    if user is not None:
        token = base64.b64encode(f"{user}:{password}".encode()).decode()
        request += f"Authorization: Basic {token}\r\n"
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as client:
        client.settimeout(60)
        client.bind((source, 0))
        client.connect(("127.0.0.1", port))
        client.sendall((request + "\r\n").encode())
        received = b""
        while True:
            chunk = client.recv(65536)
            if not chunk:
                break
            received += chunk
    head, _, body = received.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    return lines[0], lines[1:], body


def check_hash_password():
    """--hash-password of the Windows build: the shared form, or nothing and the reason."""
    rows = [
        ("open sesame\n", 0, ""),
        ("a" * 511 + "\r\n", 0, ""),
        ("a" * 512 + "\n", 1, "the password is longer than 511 bytes"),
        ("\n", 1, "the password is empty"),
        ("", 1, "no password given"),
    ]
    for text, code, message in rows:
        status, output, errors = run_windows(["--hash-password", "alice"], text)
        if code == 0:
            check(status == 0 and re.fullmatch(r"alice:\$7\$C6\.\.\.\./\.\.\.\.[./0-9A-Za-z]{22}\$[./0-9A-Za-z]{43}\n",
                                                output) is not None,
                  f"--hash-password.exe, {len(text.strip())} bytes: {output.strip()} {errors.strip()}")
        else:
            check(status == code and output == "" and message in errors,
                  f"--hash-password.exe, {message}: exit {code}, nothing printed ({status}: {output!r} {errors.strip()})")


def hash_password_on_console(answers):
    """--hash-password with a pseudo-terminal as standard input and output, which Wine makes the
    program's console: each answer is typed once its prompt is shown and Wine's console has
    settled. Returns (exit status, what the terminal showed without its control sequences,
    standard error)."""
    master, slave = pty.openpty()
    process = subprocess.Popen([wine, windows_server, "--hash-password", "alice"], stdin=slave, stdout=slave,
                               stderr=subprocess.PIPE)
    os.close(slave)
    errors, screen = b"", b""

    def pump(seconds):
        nonlocal errors, screen
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([process.stderr, master], [], [], 0.1)
            if process.stderr in ready:
                errors += os.read(process.stderr.fileno(), 4096)
            if master in ready:
                try:
                    screen += os.read(master, 4096)
                except OSError:  # the program has ended
                    return

    try:
        for prompt, answer in zip((b"Password: ", b"Again: "), answers):
            deadline = time.monotonic() + 60
            while not errors.endswith(prompt) and time.monotonic() < deadline and process.poll() is None:
                pump(0.2)
            pump(1.0)
            os.write(master, answer.encode() + b"\r")
        process.wait(timeout=60)
        pump(1.0)
    finally:
        os.close(master)
    shown = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", screen).decode(errors="replace")
    return process.returncode, shown, errors.decode(errors="replace")


def check_hash_password_on_console():
    """Typed at the console the password is asked twice and never shown."""
    status, shown, errors = hash_password_on_console(["open sesame", "open sesame"])
    check(status == 0 and re.search(r"alice:\$7\$C6\S+", shown) is not None and "sesame" not in shown,
          f"--hash-password.exe at the console: the line, no echo ({status}: {shown!r} {errors!r})")
    status, shown, errors = hash_password_on_console(["open sesame", "open sesamE"])
    check(status == 1 and "alice:" not in shown and "the passwords differ" in errors and "sesame" not in shown,
          f"--hash-password.exe at the console, two different passwords ({status}: {shown!r} {errors!r})")


def check_file_refused_when_others_may_read(folder, text):
    users = os.path.join(folder, "readable-users")
    write_private(users, text)
    os.chmod(users, 0o644)  # Wine gives Everyone read access to a file others may read
    status, output, errors = run_windows(["--port", "0", "--screen", "test-pattern", "--auth-file",
                                          windows_path(users)], "")
    check(status == 1 and output == "" and
          f"password file {windows_path(users)}: can be read or written by Everyone; make it private: icacls"
          in errors, f"a file Everyone may read is refused: exit {status}, {errors.strip()}")


def check_passwords(folder, windows_line, linux_line):
    users = os.path.join(folder, "users")
    write_private(users, "# alice made on Windows, bob on Linux\n" + windows_line + linux_line)
    server = Server(windows_server, users)
    try:
        status, headers, _ = get(server.port)
        challenge = [header for header in headers if header.startswith('WWW-Authenticate: Basic realm="Vexa"')]
        check(status == "HTTP/1.1 401 Unauthorized" and len(challenge) == 1,
              f"no credentials: {status} with the challenge {challenge}")
        for user, password, expected in [("alice", "open sesame", "200 OK"), ("bob", "linux side", "200 OK"),
                                         ("alice", "open sesamE", "401 Unauthorized"),
                                         ("mallory", "open sesame", "401 Unauthorized")]:
            status, headers, body = get(server.port, user, password, source="127.0.0.2")
            fine = status == "HTTP/1.1 " + expected
            if expected.startswith("200"):
                fine = fine and "Content-Type: image/jpeg" in headers and body[:2] == b"\xff\xd8"
            check(fine, f"{user} / {password}: {status}")
        # Guesses from one address: the first ones free, then slowed down; another address is not.
        for _ in range(FREE_FAILURES):
            get(server.port, "alice", "guess", source="127.0.0.5")
        begin = time.monotonic()
        status, _, _ = get(server.port, "alice", "guess", source="127.0.0.5")
        waited = time.monotonic() - begin
        check(status == "HTTP/1.1 401 Unauthorized" and waited >= FIRST_SPACING,
              f"guess {FREE_FAILURES + 1} from one address waits its turn: {waited:.2f} s")
        status, _, _ = get(server.port, "alice", "open sesame", source="127.0.0.6")
        check(status == "HTTP/1.1 200 OK", "the right password from another address meanwhile: " + status)
    finally:
        errors = server.stop()
    check("wrong user name or password from 127.0.0.5" in errors, "the guesses are logged: " + errors.strip())


def check_linux_takes_the_windows_hash(folder, windows_line):
    users = os.path.join(folder, "users-for-linux")
    write_private(users, windows_line)
    server = Server(linux_server, users)
    try:
        status, _, body = get(server.port, "alice", "open sesame")
        check(status == "HTTP/1.1 200 OK" and body[:2] == b"\xff\xd8",
              "the Linux build takes the hash made by the Windows build: " + status)
        status, _, _ = get(server.port, "alice", "open sesamE")
        check(status == "HTTP/1.1 401 Unauthorized", "and refuses a wrong password: " + status)
    finally:
        server.stop()


def main():
    if not wine:
        raise SystemExit("no Wine session: run through tests/wine/wine-session")
    folder = tempfile.mkdtemp(prefix="vexa-windows-passwords-")
    try:
        status, windows_line, errors = run_windows(["--hash-password", "alice"], "open sesame\n")
        check(status == 0 and windows_line.startswith("alice:$7$"), "vexa-server.exe --hash-password: " + errors)
        linux_line = hash_on_linux("linux side")
        check(linux_line.startswith("bob:$7$"), "vexa-server --hash-password (Linux): " + linux_line)
        check_hash_password()
        check_hash_password_on_console()
        check_file_refused_when_others_may_read(folder, windows_line)
        check_passwords(folder, windows_line, linux_line)
        check_linux_takes_the_windows_hash(folder, windows_line)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
