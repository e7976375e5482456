#!/usr/bin/env bash
# Serves build-web/ on localhost for a browser: scripts/serve_web.sh [PORT]
# (default 8080). Any static server does; this one also sends the headers
# that make the page cross-origin isolated, which lets Cancel reach the core
# between pictures (without them Cancel brings up a second worker with the
# document as it was, which takes longer: web/worker_link.js).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build-web/index.html ] || { echo "build-web/ has no page: run scripts/build_web.sh" >&2; exit 1; }
port=${1:-8080}
exec python3 - "$port" <<'PY'
import functools, http.server, sys

class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".js": "text/javascript", ".wasm": "application/wasm"}

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

port = int(sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", port),
                                         functools.partial(Handler, directory="build-web"))
print(f"Pixmend in a browser: http://localhost:{server.server_port}/", flush=True)
server.serve_forever()
PY
