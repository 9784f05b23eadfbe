#!/usr/bin/env python3
"""vexa-server's opt-in network options from the outside: real processes on a private virtual
screen, loopback only. Certificates are made here with openssl; curl, Python's ssl module and
headless Chromium are the clients.

Usage: network_test.py BUILD_DIR   (exit 0 when every check holds)
"""
import functools
import http.client
import http.server
import json
import os
import pty
import re
import select
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt  # SHA-crypt hashes of chosen costs (Python 3.11 still has it)

build = os.path.abspath(sys.argv[1])
server_program = os.path.join(build, "app", "vexa-server")
failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


def run(arguments, **options):
    return subprocess.run(arguments, capture_output=True, text=True, timeout=60, **options)


def make_certificate(folder, name):
    """A self-signed certificate for 127.0.0.1 and its key (PEM, key private)."""
    cert, key = os.path.join(folder, name + ".pem"), os.path.join(folder, name + "-key.pem")
    result = run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                  "-keyout", key, "-out", cert])
    if result.returncode != 0:
        raise SystemExit("openssl could not make a certificate: " + result.stderr)
    os.chmod(key, 0o600)
    return cert, key


class Server:
    """vexa-server on a private virtual screen (vexa-demo-display), port read from its start-up line."""

    def __init__(self, *arguments, display=True):
        """Without display, the server runs alone on its colour bars and gets signals itself."""
        wrapper = [os.path.join(build, "tests", "support", "vexa-demo-display")] if display else []
        self.process = subprocess.Popen([*wrapper, server_program, "--port", "0", *arguments],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.line = ""
        self.pending = ""  # standard error read but not yet looked at
        for line in self.process.stdout:
            match = re.search(r"listening on \S+?:(\d+)", line)
            if match:
                self.line, self.port = line.strip(), int(match.group(1))
                return
        raise SystemExit("vexa-server did not start: " + self.process.stderr.read())


    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)

    def wait_for_log(self, text, wait=60):
        """The first line on the server's standard error holding text (lines before it are
        skipped); "" when none comes within wait seconds. Reads the pipe itself, so that lines that
        came together are all seen."""
        deadline = time.monotonic() + wait
        descriptor = self.process.stderr.fileno()
        while True:
            while "\n" in self.pending:
                line, self.pending = self.pending.split("\n", 1)
                if text in line:
                    return line.strip()
            remaining = deadline - time.monotonic()
            ready = select.select([descriptor], [], [], remaining)[0] if remaining > 0 else []
            chunk = os.read(descriptor, 65536) if ready else b""
            if not chunk:
                return ""
            self.pending += chunk.decode(errors="replace")


def closed_without_http(port, payload, wait=5):
    """Sends payload to the port and reads until the server closes; True when no HTTP came back."""
    with socket.create_connection(("127.0.0.1", port), timeout=wait + 5) as client:
        if payload:
            client.sendall(payload)
        received = b""
        try:
            while True:
                chunk = client.recv(65536)
                if not chunk:
                    break
                received += chunk
        except ConnectionResetError:
            pass
        return not received.startswith(b"HTTP/")


def stalled_handshake_is_dropped(port, payload):
    """A client that starts (or not) a handshake and then stalls is cut off after the handshake
    time (10 s): the time taken to close it."""
    begin = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=30) as client:
        if payload:
            client.sendall(payload)
        try:
            closed = client.recv(1024) == b""
        except ConnectionResetError:
            closed = True
        except socket.timeout:
            closed = False
    return round(time.monotonic() - begin) if closed else None


def make_rsa_certificate(folder):
    """A self-signed RSA certificate for 127.0.0.1 and its key (mode 640): with RSA, TLS 1.2 could
    also offer static-RSA key exchange."""
    cert, key = os.path.join(folder, "rsa.pem"), os.path.join(folder, "rsa-key.pem")
    result = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                  "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert])
    if result.returncode != 0:
        raise SystemExit("openssl could not make an RSA certificate: " + result.stderr)
    os.chmod(key, 0o640)  # a key its group may read (Debian's ssl-cert group) is taken
    return cert, key


def hash_password_on_terminal(answers, user="alice"):
    """--hash-password with a pseudo-terminal as standard input: each answer is typed after its
    prompt appears. Returns (exit status, standard output, standard error)."""
    master, slave = pty.openpty()
    process = subprocess.Popen([server_program, "--hash-password", user], stdin=slave,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.close(slave)
    errors = b""
    try:
        for prompt, answer in zip((b"Password: ", b"Again: "), answers):
            while not errors.endswith(prompt):
                ready, _, _ = select.select([process.stderr], [], [], 30)
                chunk = os.read(process.stderr.fileno(), 4096) if ready else b""
                if not chunk:
                    break
                errors += chunk
            if not errors.endswith(prompt):
                break
            os.write(master, answer.encode() + b"\n")
        output, rest = process.communicate(timeout=60)
    finally:
        os.close(master)
    return process.returncode, output.decode(), (errors + rest).decode()


def check_hash_password():
    """--hash-password prints the whole line or nothing; the password has 1 to 511 bytes."""
    rows = [
        ("a" * 511 + "\n", 0, ""),
        ("a" * 512 + "\n", 1, "the password is longer than 511 bytes"),
        ("a" * 1024 + "\n", 1, "the password is longer than 511 bytes"),
        ("a" * 1025 + "\n", 1, "the password is longer than 511 bytes"),
        ("\n", 1, "the password is empty"),
        ("", 1, "no password given"),
    ]
    for text, code, message in rows:
        made = run([server_program, "--hash-password", "alice"], input=text)
        if code == 0:
            check(made.returncode == 0 and re.fullmatch(r"alice:\$7\$[^:\s]+\n", made.stdout) is not None,
                  f"--hash-password, {len(text) - 1} bytes: {made.stdout.strip()} {made.stderr.strip()}")
        else:
            check(made.returncode == code and made.stdout == "" and message in made.stderr,
                  f"--hash-password, {len(text)} bytes of input: exit {code}, nothing printed, says so "
                  f"({made.returncode}: {made.stdout!r} {made.stderr.strip()})")
    terminal_rows = [
        (["open sesame", "open sesame"], 0, ""),
        (["open sesame", "open sesamE"], 1, "the passwords differ"),
        (["b" * 512], 1, "the password is longer than 511 bytes"),
        ([""], 1, "the password is empty"),
    ]
    for answers, code, message in terminal_rows:
        status, output, errors = hash_password_on_terminal(answers)
        if code == 0:
            check(status == 0 and re.fullmatch(r"alice:\$7\$[^:\s]+\n", output) is not None,
                  f"--hash-password on a terminal: {output.strip()} {errors.strip()}")
        else:
            check(status == code and output == "" and message in errors,
                  f"--hash-password on a terminal, {message}: exit {code}, nothing printed "
                  f"({status}: {output!r} {errors.strip()})")


def tls12_handshake(port, cipher):
    """The TLS 1.2 suite and key exchange group openssl s_client gets offering only cipher, or
    None when the server refuses."""
    result = run(["openssl", "s_client", "-connect", f"127.0.0.1:{port}", "-tls1_2",
                  "-cipher", cipher + ":@SECLEVEL=0"], input="")
    match = re.search(r"Cipher is (\S+)", result.stdout)
    if result.returncode != 0 or not match or match.group(1) == "(NONE)":
        return None
    group = re.search(r"Server Temp Key: ([^,\n]+)", result.stdout)
    return match.group(1), group.group(1) if group else ""


def check_tls12_ciphers(folder):
    """TLS 1.2 offers only ECDHE with authenticated encryption (with an RSA certificate, static RSA
    and CBC suites would be there otherwise), X25519 first."""
    cert, key = make_rsa_certificate(folder)
    server = Server("--tls-cert", cert, "--tls-key", key, "--bind", "127.0.0.1")
    try:
        for cipher, taken in [("AES128-SHA", False), ("AES256-SHA256", False), ("AES128-GCM-SHA256", False),
                              ("AES256-GCM-SHA384", False), ("ECDHE-RSA-AES128-SHA", False),
                              ("ECDHE-RSA-AES256-SHA384", False), ("DHE-RSA-AES128-GCM-SHA256", False),
                              ("ECDHE-RSA-AES128-GCM-SHA256", True), ("ECDHE-RSA-AES256-GCM-SHA384", True),
                              ("ECDHE-RSA-CHACHA20-POLY1305", True)]:
            outcome = tls12_handshake(server.port, cipher)
            check((outcome is not None and outcome[0] == cipher) if taken else outcome is None,
                  f"TLS 1.2 {cipher}: {'taken' if taken else 'refused'} ({outcome})")
        outcome = tls12_handshake(server.port, "ALL")
        check(outcome is not None and outcome[1] == "X25519", f"TLS 1.2 key exchange prefers X25519: {outcome}")
        context = ssl.create_default_context(cafile=cert)
        with socket.create_connection(("127.0.0.1", server.port), timeout=30) as raw:
            with context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
                check(tls.version() == "TLSv1.3", "TLS 1.3 with the RSA certificate: " + str(tls.version()))
    finally:
        server.stop()
        check(server.process.returncode == 0, "clean stop")


def check_reload_on_hangup(folder):
    """SIGHUP reads the password file again: the new password works and the old one not; a file
    refused then keeps the users read before."""
    users = os.path.join(folder, "reloaded-users")
    with open(os.open(users, os.O_WRONLY | os.O_CREAT, 0o600), "w") as file:
        file.write(run([server_program, "--hash-password", "alice"], input="first\n").stdout)
    server = Server("--auth-file", users, "--bind", "127.0.0.1", "--screen", "test-pattern", display=False)

    def status(password):
        return run(["curl", "-sS", "-u", "alice:" + password, "-o", "/dev/null", "-w", "%{http_code}",
                    f"http://127.0.0.1:{server.port}/capture?z=10"]).stdout

    try:
        check(status("first") == "200" and status("second") == "401", "before SIGHUP: the first password")
        second = run([server_program, "--hash-password", "alice"], input="second\n").stdout
        with open(users, "w") as file:
            file.write(second + "bob:" + second.split(":", 1)[1])
        server.process.send_signal(signal.SIGHUP)
        line = server.wait_for_log("read again")
        check(line == f"vexa-server: password file {users} read again: 2 users", "SIGHUP logs: " + line)
        check(status("second") == "200" and status("first") == "401", "after SIGHUP: the second password")
        for mode, text, reason in [(0o644, None, "can be read or written by other users (mode 0644)"),
                                   (0o600, "alice:second\n", "line 1: the password must be")]:
            if text is not None:
                with open(users, "w") as file:
                    file.write(text)
            os.chmod(users, mode)
            server.process.send_signal(signal.SIGHUP)
            line = server.wait_for_log("stay in use")
            check(reason in line and line.startswith(f"vexa-server: password file {users}: "),
                  "a refused file is logged: " + line)
            check(status("second") == "200" and status("first") == "401", "the users read before stay")
        # A FIFO swapped in: refused at once (opening it would wait for a writer), and the stop is heard.
        os.remove(users)
        os.mkfifo(users, 0o600)
        server.process.send_signal(signal.SIGHUP)
        line = server.wait_for_log("stay in use")
        check(line == f"vexa-server: password file {users}: not a regular file; the users read before stay in use",
              "a FIFO is refused on reloading: " + line)
        check(status("second") == "200", "the users read before stay after the FIFO")
    finally:
        began = time.monotonic()
        server.stop()
        check(server.process.returncode == 0, "clean stop after reloads")
        check(time.monotonic() - began < 3, f"SIGTERM after the reloads ends the server at once "
              f"({time.monotonic() - began:.2f} s)")
    plain = Server("--bind", "127.0.0.1", "--screen", "test-pattern", display=False)
    plain.process.send_signal(signal.SIGHUP)
    plain.process.wait(timeout=30)
    check(plain.process.returncode == -signal.SIGHUP, "without a password file SIGHUP still ends the server")


def many_users(count, hash_line):
    """count "uNNNNN:hash" lines of one hash's form, each with a salt of its own."""
    user, hash_text = hash_line.strip().split(":", 1)
    setting, salt_and_hash = hash_text[:14], hash_text[14:]
    alphabet = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
    lines = []
    for n in range(count):
        salt = "".join(alphabet[(n >> (6 * i)) & 63] for i in range(4)) + salt_and_hash[4:]
        lines.append(f"u{n:05}:{setting}{salt}")
    return "\n".join(lines) + "\n"


def check_stop_during_reload(folder):
    """SIGTERM while a large password file is read again (SIGHUP) ends the server within a second:
    10,000 users, and costly hashes of several kinds (each kind is hashed once)."""
    users = os.path.join(folder, "many-users")
    made = run([server_program, "--hash-password", "alice"], input="open sesame\n").stdout
    costly = [f"slow{rounds}:" + crypt.crypt("x", f"$6$rounds={rounds}$salt{rounds}$")
              for rounds in range(300000, 300008)]
    with open(os.open(users, os.O_WRONLY | os.O_CREAT, 0o600), "w") as file:
        file.write(many_users(10000, made) + made + "\n".join(costly) + "\n")
    server = Server("--auth-file", users, "--bind", "127.0.0.1", "--screen", "test-pattern", display=False)
    server.process.send_signal(signal.SIGHUP)
    started = server.wait_for_log("reading password file")
    check(started == f"vexa-server: reading password file {users} again", "SIGHUP logs the reading: " + started)
    begun = time.monotonic()
    server.process.send_signal(signal.SIGTERM)
    server.process.wait(timeout=30)
    took = time.monotonic() - begun
    check(server.process.returncode == 0 and took < 1.0,
          f"SIGTERM during the reading ends the server in {took:.3f} s (exit {server.process.returncode})")


def check_start_failures(folder, cert, key, other_key):
    users = os.path.join(folder, "users")
    readable = os.path.join(folder, "users-readable")
    shutil.copy(users, readable)
    os.chmod(readable, 0o644)
    group_writable = os.path.join(folder, "users-group-writable")
    shutil.copy(users, group_writable)
    os.chmod(group_writable, 0o660)
    readable_key = os.path.join(folder, "readable-key.pem")
    shutil.copy(key, readable_key)
    os.chmod(readable_key, 0o644)
    group_writable_key = os.path.join(folder, "group-writable-key.pem")
    shutil.copy(key, group_writable_key)
    os.chmod(group_writable_key, 0o660)
    garbage = os.path.join(folder, "garbage.pem")
    with open(garbage, "w") as file:
        file.write("not a key\n")
    os.chmod(garbage, 0o600)
    fifo = os.path.join(folder, "users-fifo")
    os.mkfifo(fifo, 0o600)
    encrypted = os.path.join(folder, "encrypted-key.pem")
    run(["openssl", "pkey", "-in", key, "-aes256", "-passout", "pass:secret", "-out", encrypted])
    rows = [
        (["--tls-cert", cert, "--tls-key", encrypted], 1, "TLS key " + encrypted + " is encrypted"),
        (["--bind", "127.0.0.300"], 2, "'127.0.0.300' is not an IPv4 or IPv6 address to listen on"),
        (["--allow", "192.168.1.10/24"], 2, "host bits are set; did you mean 192.168.1.0/24?"),
        (["--allow", "10.0.0.0/33"], 2, "the prefix length is at most 32"),
        (["--tls-cert", cert], 2, "--tls-cert and --tls-key go together"),
        (["--tls-cert", os.path.join(folder, "missing.pem"), "--tls-key", key], 1,
         "TLS certificate " + os.path.join(folder, "missing.pem") + ": No such file or directory"),
        (["--tls-cert", garbage, "--tls-key", key], 1, "TLS certificate " + garbage + ": no start line"),
        (["--tls-cert", cert, "--tls-key", garbage], 1, "(expected an unencrypted PEM private key)"),
        (["--tls-cert", cert, "--tls-key", other_key], 1,
         "TLS key " + other_key + " does not belong to the certificate " + cert),
        (["--auth-file", readable], 1, "can be read or written by other users (mode 0644)"),
        (["--auth-file", group_writable], 1, "can be read or written by other users (mode 0660)"),
        (["--tls-cert", cert, "--tls-key", readable_key], 1,
         "TLS key " + readable_key + " can be read or written by other users (mode 0644); make it private"),
        (["--tls-cert", cert, "--tls-key", group_writable_key], 1, "(mode 0660)"),
        (["--auth-file", os.path.join(folder, "nobody")], 1, "No such file or directory"),
        (["--auth-file", fifo], 1, "password file " + fifo + ": not a regular file"),
        (["--auth-file", folder], 1, "password file " + folder + ": not a regular file"),
        (["--tls-cert", cert, "--tls-key", folder], 1, "TLS key " + folder + ": not a regular file"),
    ]
    for arguments, code, message in rows:
        result = run([server_program, "--port", "0", *arguments], env={**os.environ, "DISPLAY": ":nowhere"})
        check(result.returncode == code and message in result.stderr and result.stdout == "",
              f"{' '.join(arguments)}: exit {code} and says so ({result.returncode}: {result.stderr.strip()})")


def check_fifo_key_at_start(folder, cert):
    """A FIFO given as the TLS key is refused at once (opening it to read would wait for a writer);
    should the start hang all the same, SIGTERM must still end the server."""
    fifo = os.path.join(folder, "key-fifo")
    os.mkfifo(fifo, 0o600)
    process = subprocess.Popen([server_program, "--port", "0", "--bind", "127.0.0.1", "--screen", "test-pattern",
                                "--tls-cert", cert, "--tls-key", fifo],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        _, errors = process.communicate(timeout=10)
        refused = True
    except subprocess.TimeoutExpired:
        refused = False
        process.send_signal(signal.SIGTERM)
        try:
            _, errors = process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            _, errors = process.communicate()
            errors += "(still running 10 s after SIGTERM)"
    check(refused and process.returncode == 1 and "TLS key " + fifo + ": not a regular file" in errors,
          f"a FIFO as the TLS key is refused within 10 s (exit {process.returncode}: {errors.strip()})")


def check_tls(folder, cert, key):
    users = os.path.join(folder, "users")
    server = Server("--tls-cert", cert, "--tls-key", key, "--auth-file", users)
    try:
        port = server.port
        check(f"(https://127.0.0.1:{port}/capture)" in server.line, "start-up line: " + server.line)
        url = f"https://127.0.0.1:{port}/capture?z=50"
        picture = os.path.join(folder, "picture.jpg")
        result = run(["curl", "-sS", "--tlsv1.3", "--cacert", cert, "-u", "alice:open sesame", "-o", picture,
                      "-w", "%{http_code} %{content_type}", url])
        with open(picture, "rb") as file:
            jpeg = file.read()
        check(result.stdout == "200 image/jpeg" and jpeg[:2] == b"\xff\xd8",
              "curl over TLS 1.3 with the password: " + result.stdout + result.stderr)
        result = run(["curl", "-sS", "--cacert", cert, "-u", "alice:wrong", "-o", "/dev/null", "-D", "-", url])
        check(result.stdout.startswith("HTTP/1.1 401 Unauthorized") and
              'WWW-Authenticate: Basic realm="Vexa"' in result.stdout, "curl with a wrong password: 401")

        context = ssl.create_default_context(cafile=cert)
        context.minimum_version = ssl.TLSVersion.TLSv1_3
        connection = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=30)
        connection.request("GET", "/capture?z=25&t", headers={
            "Authorization": "Basic " + __import__("base64").b64encode(b"alice:open sesame").decode()})
        response = connection.getresponse()
        body = response.read()
        check(response.status == 200 and response.getheader("Content-Type") == "image/jpeg" and
              len(body) == int(response.getheader("Content-Length")) and body[:2] == b"\xff\xd8",
              f"Python ssl, TLS 1.3: {response.status}, {len(body)} bytes")
        connection.close()
        with socket.create_connection(("127.0.0.1", port), timeout=30) as raw:
            with context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
                check(tls.version() == "TLSv1.3", "negotiated " + str(tls.version()))

        for version in (getattr(ssl.TLSVersion, "TLSv1"), getattr(ssl.TLSVersion, "TLSv1_1")):
            old = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            old.check_hostname = False
            old.verify_mode = ssl.CERT_NONE
            old.minimum_version = old.maximum_version = version
            old.set_ciphers("DEFAULT:@SECLEVEL=0")
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=30) as raw:
                    with old.wrap_socket(raw) as tls:
                        outcome = "accepted " + str(tls.version())
            except ssl.SSLError as error:
                outcome = error.reason or str(error)
            check("PROTOCOL_VERSION" in outcome.upper() or "UNSUPPORTED_PROTOCOL" in outcome.upper(),
                  f"{version.name} is refused by the server: {outcome}")

        check(closed_without_http(port, b"GET /capture HTTP/1.1\r\nHost: x\r\n\r\n"),
              "plain HTTP on the TLS port: closed, no HTTP answer")
        check(closed_without_http(port, os.urandom(3000)), "garbage on the TLS port: closed")
        # Handshakes that stall, all at once: nothing sent, half a ClientHello.
        stalls = [threading.Thread(target=lambda p=p: results.append(stalled_handshake_is_dropped(port, p)))
                  for p in (b"", b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03")]
        results = []
        for thread in stalls:
            thread.start()
        for thread in stalls:
            thread.join()
        check(all(seconds is not None and 9 <= seconds <= 15 for seconds in results),
              f"stalled handshakes are dropped after the handshake time: {results} s")
        result = run(["curl", "-sS", "--cacert", cert, "-u", "alice:open sesame", "-o", "/dev/null",
                      "-w", "%{http_code}", url])
        check(result.stdout == "200", "still serving after all that: " + result.stdout)
    finally:
        server.stop()
        check(server.process.returncode == 0, "clean stop")


PAGE = """<!DOCTYPE html>
<html><body>
<img id="live" src="http://127.0.0.1:{port}/stream?z=25&t"><canvas id="canvas"></canvas>
<pre id="result">pending</pre>
<script>
// The stamp's seconds change: samples taken a second apart (waits on a slow page of our own, real
// time, whatever the browser's virtual clock does) differ.
const samples = [];
function sample() {{
  const img = document.getElementById('live');
  const canvas = document.getElementById('canvas');
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  const context = canvas.getContext('2d');
  context.drawImage(img, 0, 0);
  const pixels = context.getImageData(0, 0, Math.min(canvas.width, 120), Math.min(canvas.height, 16)).data;
  let hash = 0;
  for (let i = 0; i < pixels.length; i++) hash = (hash * 31 + pixels[i]) >>> 0;
  samples.push(hash);
}}
window.addEventListener('load', async () => {{
  for (let i = 0; i < 4; i++) {{
    await fetch('/wait', {{cache: 'no-store'}});
    sample();
  }}
  const img = document.getElementById('live');
  document.getElementById('result').textContent = JSON.stringify(
      {{width: img.naturalWidth, height: img.naturalHeight, distinct: new Set(samples).size}});
}});
</script>
</body></html>
"""


class PageHandler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/wait"):
            time.sleep(1.1)
            self.send_response(200)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()

    def log_message(self, *args):
        pass


def check_stream_in_chromium(folder):
    chromium = shutil.which("chromium")
    if not chromium:
        raise SystemExit("chromium is not installed (scripts/bootstrap installs it)")
    server = Server("--stream", "--bind", "127.0.0.1")
    pages = None
    try:
        with open(os.path.join(folder, "page.html"), "w") as page:
            page.write(PAGE.format(port=server.port))
        pages = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(PageHandler, directory=folder))
        threading.Thread(target=pages.serve_forever, daemon=True).start()
        dom = subprocess.run(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--disable-quic", "--no-first-run",
             "--disable-web-security", f"--user-data-dir={os.path.join(folder, 'profile')}",
             "--virtual-time-budget=30000", "--dump-dom",
             f"http://127.0.0.1:{pages.server_address[1]}/page.html"],
            capture_output=True, text=True, timeout=120).stdout
        match = re.search(r'<pre id="result">(.*?)</pre>', dom, re.S)
        result = json.loads(match.group(1)) if match and match.group(1) != "pending" else {}
        print(json.dumps(result))
        check(result.get("width") == 480 and result.get("height") == 270, "the stream shows at 25 % (480x270)")
        check(result.get("distinct", 0) >= 3, "the picture changes from second to second")
    finally:
        if pages:
            pages.shutdown()
        server.stop()
        check(server.process.returncode == 0, "clean stop while a browser streamed")


PICTURES_PAGE = """<!DOCTYPE html>
<html><body><pre id="result">pending</pre>
<script>
// A page of eight pictures behind a password, fetched at once as a browser fetches thumbnails.
const credentials = 'Basic ' + btoa('alice:open sesame');
Promise.all([...Array(8).keys()].map(async (n) => {{
  try {{
    const answer = await fetch('https://127.0.0.1:{port}/capture?z=5&n=' + n,
                               {{headers: {{Authorization: credentials}}, cache: 'no-store'}});
    const picture = answer.ok ? await createImageBitmap(await answer.blob()) : null;
    return {{status: answer.status, width: picture ? picture.width : 0}};
  }} catch (error) {{
    return {{error: String(error)}};
  }}
}})).then((results) => {{ document.getElementById('result').textContent = JSON.stringify(results); }});
</script>
</body></html>
"""


def readme_recipe():
    """The README's commands that make the local CA and the server's certificate, for 127.0.0.1."""
    with open(os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                           "README.md")) as readme:
        lines = readme.read().splitlines()
    commands, current = [], ""
    for line in lines:
        if current or line.startswith("    openssl req"):
            current += line.strip().rstrip("\\") + " "
            if not line.endswith("\\"):
                commands.append(current.replace("IP:192.168.1.10", "IP:127.0.0.1"))
                current = ""
    return commands


def pictures_in_chromium(folder, home, port):
    """What the page of eight pictures saw in headless Chromium, with home's NSS database."""
    chromium = shutil.which("chromium")
    if not chromium:
        raise SystemExit("chromium is not installed (scripts/bootstrap installs it)")
    page_folder = os.path.join(folder, "pictures-page")
    os.makedirs(page_folder, exist_ok=True)
    with open(os.path.join(page_folder, "page.html"), "w") as page:
        page.write(PICTURES_PAGE.format(port=port))
    pages = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(PageHandler, directory=page_folder))
    threading.Thread(target=pages.serve_forever, daemon=True).start()
    try:
        dom = subprocess.run(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--disable-quic", "--no-first-run",
             "--disable-web-security", f"--user-data-dir={os.path.join(home, 'profile')}",
             "--virtual-time-budget=30000", "--dump-dom", f"http://127.0.0.1:{pages.server_address[1]}/page.html"],
            capture_output=True, text=True, timeout=120, env={**os.environ, "HOME": home}).stdout
    finally:
        pages.shutdown()
    match = re.search(r'<pre id="result">(.*?)</pre>', dom, re.S)
    return json.loads(match.group(1)) if match and match.group(1) != "pending" else []


def check_certificate_recipe_and_page_of_pictures(folder):
    """The README's recipe makes a leaf certificate NSS takes for a server and Chromium trusts through
    the local CA; a page of eight pictures behind a password then loads whole, each answered 200."""
    recipe = os.path.join(folder, "recipe")
    os.makedirs(recipe)
    commands = readme_recipe()
    check(len(commands) == 2, f"the README has the two openssl commands ({len(commands)})")
    for command in commands:
        made = subprocess.run(command, shell=True, cwd=recipe, capture_output=True, text=True, timeout=60)
        check(made.returncode == 0, "recipe: " + command[:60] + " " + made.stderr[-200:])
    cert, key, ca = (os.path.join(recipe, name) for name in ("cert.pem", "key.pem", "ca.pem"))
    os.chmod(key, 0o600)
    text = run(["openssl", "x509", "-in", cert, "-noout", "-text"]).stdout
    check("CA:FALSE" in text and "IP Address:127.0.0.1" in text, "the server's certificate is a leaf for 127.0.0.1")
    home = os.path.join(folder, "browser-home")
    database = os.path.join(home, ".pki", "nssdb")
    os.makedirs(database)
    run(["certutil", "-N", "-d", "sql:" + database, "--empty-password"])
    run(["certutil", "-A", "-d", "sql:" + database, "-n", "Vexa local CA", "-t", "C,,", "-i", ca])
    chain = run(["vfychain", "-d", "sql:" + database, "-u", "1", "-a", cert])
    check(chain.returncode == 0 and "Chain is good" in chain.stdout + chain.stderr,
          "vfychain takes the certificate for a TLS server: " + (chain.stdout + chain.stderr).strip())
    users = os.path.join(folder, "page-users")
    with open(os.open(users, os.O_WRONLY | os.O_CREAT, 0o600), "w") as file:
        file.write(run([server_program, "--hash-password", "alice"], input="open sesame\n").stdout)
    server = Server("--tls-cert", cert, "--tls-key", key, "--auth-file", users, "--bind", "127.0.0.1")
    try:
        results = pictures_in_chromium(folder, home, server.port)
        print(json.dumps(results))
        check(len(results) == 8 and all(r.get("status") == 200 and r.get("width") == 96 for r in results),
              "headless Chromium: eight pictures behind a password over HTTPS, all 200 and whole")
        # The same browser without the CA refuses the server: the trust came from the recipe's CA.
        stranger = os.path.join(folder, "browser-home-without-ca")
        os.makedirs(os.path.join(stranger, ".pki", "nssdb"))
        refused = pictures_in_chromium(folder, stranger, server.port)
        check(len(refused) == 8 and all("error" in r for r in refused),
              "without the local CA Chromium refuses the certificate: " + json.dumps(refused[:1]))
    finally:
        server.stop()
        check(server.process.returncode == 0, "clean stop after the page of pictures")


def main():
    folder = tempfile.mkdtemp(prefix="vexa-network-")
    try:
        cert, key = make_certificate(folder, "server")
        _, other_key = make_certificate(folder, "other")
        made = run([server_program, "--hash-password", "alice"], input="open sesame\n")
        check(made.returncode == 0 and made.stdout.startswith("alice:$7$"), "--hash-password: " + made.stdout)
        users = os.path.join(folder, "users")
        with open(os.open(users, os.O_WRONLY | os.O_CREAT, 0o600), "w") as file:
            file.write("# made by vexa-server --hash-password\n" + made.stdout)
        check_hash_password()
        check_start_failures(folder, cert, key, other_key)
        check_fifo_key_at_start(folder, cert)
        check_tls(folder, cert, key)
        check_tls12_ciphers(folder)
        check_reload_on_hangup(folder)
        check_stop_during_reload(folder)
        check_stream_in_chromium(folder)
        check_certificate_recipe_and_page_of_pictures(folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
