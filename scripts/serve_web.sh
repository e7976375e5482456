#!/usr/bin/env bash
# Serves the page, build-web/site/, on localhost for a browser:
# scripts/serve_web.sh [PORT] (default 8080). Any static server does; this one also sends the headers
# that make the page cross-origin isolated, which lets Cancel reach the core
# between pictures (without them Cancel brings up a second worker with the
# document as it was, which takes longer: web/worker_link.js), and the
# Content-Security-Policy of each file that starts a document or a worker:
# the page's <meta> tag cannot hold the workers. The page's and its worker's
# policies are web/service_worker.js's, which sets them on what it serves.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build-web/site/index.html ] || { echo "build-web/site/ has no page: run scripts/build_web.sh" >&2; exit 1; }
port=${1:-8080}
exec python3 - "$port" <<'PY'
import functools, http.server, re, sys, urllib.parse

BASE = "default-src 'none'; form-action 'none'; base-uri 'none'; frame-ancestors 'none'"
PAGE = (BASE + "; script-src 'self'; worker-src 'self'; style-src 'self'; "
        "img-src 'self' blob: data:; manifest-src 'self'; connect-src 'none'")

def policy(path, host):
    # The worker that reads the user's files fetches the core's WebAssembly
    # and nothing else; the service worker fetches the page's own files to
    # keep them, and runs no other script.
    if path == "/worker.js":
        return (BASE + "; script-src 'self' 'wasm-unsafe-eval'; "
                f"connect-src http://{host}/pixmend_core.wasm")
    if path == "/service_worker.js":
        return BASE + "; connect-src 'self'"
    return PAGE

class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".js": "text/javascript", ".wasm": "application/wasm",
                      ".webmanifest": "application/manifest+json"}

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-cache")
        path = urllib.parse.urlsplit(getattr(self, "path", "/")).path
        # (The address the browser asked for: a host and port, nothing else.)
        host = getattr(self, "headers", None) and self.headers.get("Host", "")
        if not host or not re.fullmatch(r"[A-Za-z0-9.\-]+(:[0-9]+)?|\[[0-9A-Fa-f:.]+\](:[0-9]+)?", host):
            host = f"localhost:{self.server.server_port}"
        self.send_header("Content-Security-Policy", policy(path, host))
        super().end_headers()

port = int(sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", port),
                                         functools.partial(Handler, directory="build-web/site"))
print(f"Pixmend in a browser: http://localhost:{server.server_port}/", flush=True)
server.serve_forever()
PY
