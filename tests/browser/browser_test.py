#!/usr/bin/env python3
"""A real browser as client: headless Chromium loads a page whose pictures come from vexa-server,
and the test reads back what the browser decoded and what fetch() saw.

Usage: browser_test.py BUILD_DIR   (exit 0 when every check holds)
"""
import functools
import http.server
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

build = os.path.abspath(sys.argv[1])
failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


PAGE = """<!DOCTYPE html>
<html><body>
<img id="half" src="http://127.0.0.1:{port}/capture?z=50">
<img id="stamped" src="http://127.0.0.1:{port}/capture?d&t">
<pre id="result">pending</pre>
<script>
window.addEventListener('load', async () => {{
  const result = {{}};
  for (const id of ['half', 'stamped']) {{
    const img = document.getElementById(id);
    result[id] = {{complete: img.complete, width: img.naturalWidth, height: img.naturalHeight}};
  }}
  try {{
    const head = await fetch('http://127.0.0.1:{port}/capture?z=25', {{method: 'HEAD', cache: 'no-store'}});
    result.head = {{status: head.status, type: head.headers.get('content-type'),
                   length: head.headers.get('content-length'), body: (await head.text()).length}};
    const empty = await fetch('http://127.0.0.1:{port}/index.html', {{cache: 'no-store'}});
    result.empty = {{status: empty.status, type: empty.headers.get('content-type'),
                    length: empty.headers.get('content-length'), body: (await empty.text()).length}};
    const bad = await fetch('http://127.0.0.1:{port}/capture?z=abc', {{cache: 'no-store'}});
    result.bad = {{status: bad.status, body: await bad.text()}};
  }} catch (error) {{
    result.error = String(error);
  }}
  document.getElementById('result').textContent = JSON.stringify(result);
}});
</script>
</body></html>
"""


def start_server():
    demo = subprocess.Popen([os.path.join(build, "tests", "support", "vexa-demo-display"),
                             os.path.join(build, "app", "vexa-server"), "--port", "0"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    for line in demo.stdout:
        match = re.search(r"listening on 0\.0\.0\.0:(\d+)", line)
        if match:
            return demo, int(match.group(1))
    raise SystemExit("vexa-server did not start")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve_page(folder):
    handler = functools.partial(QuietHandler, directory=folder)
    pages = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=pages.serve_forever, daemon=True).start()
    return pages


def main():
    chromium = shutil.which("chromium")
    if not chromium:
        raise SystemExit("chromium is not installed (scripts/bootstrap installs it)")
    demo, port = start_server()
    work = tempfile.mkdtemp(prefix="vexa-browser-")
    try:
        with open(os.path.join(work, "page.html"), "w") as page:
            page.write(PAGE.format(port=port))
        pages = serve_page(work)
        dom = subprocess.run(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--disable-quic", "--no-first-run",
             "--disable-web-security", f"--user-data-dir={os.path.join(work, 'profile')}",
             "--virtual-time-budget=20000", "--dump-dom",
             f"http://127.0.0.1:{pages.server_address[1]}/page.html"],
            capture_output=True, text=True, timeout=120).stdout
        pages.shutdown()
        match = re.search(r'<pre id="result">(.*?)</pre>', dom, re.S)
        check(match is not None and match.group(1) != "pending", "the page ran its checks")
        if not match or match.group(1) == "pending":
            print(dom[-2000:])
            return 1
        result = json.loads(match.group(1).replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">")
                            .replace("&quot;", '"'))
        print(json.dumps(result, ensure_ascii=False))
        check(result["half"] == {"complete": True, "width": 960, "height": 540}, "z=50 decodes at 960x540")
        check(result["stamped"] == {"complete": True, "width": 1920, "height": 1080}, "d&t decodes at 1920x1080")
        check("error" not in result, "fetch() reached the server: " + result.get("error", ""))
        head = result.get("head", {})
        check(head.get("status") == 200 and head.get("type") == "image/jpeg" and int(head.get("length") or 0) > 0
              and head.get("body") == 0, "HEAD: 200, image/jpeg, a length and no body")
        empty = result.get("empty", {})
        check(empty.get("status") == 200 and empty.get("type") == "text/html; charset=utf-8" and empty.get("length") is None
              and empty.get("body") == 0, "other document: 200, text/html; charset=utf-8, no length, empty body")
        bad = result.get("bad", {})
        check(bad.get("status") == 500 and bad.get("body") == "'abc' は整数ではありません",
              "z=abc: 500 with the message")
    finally:
        demo.send_signal(signal.SIGTERM)
        demo.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
