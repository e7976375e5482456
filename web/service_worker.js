// Keeps the page's files after the first visit, so that it opens offline.
// Every answer it gives comes with the headers that make the page
// cross-origin isolated, which lets Cancel reach a running command, and with
// the Content-Security-Policy that keeps the user's files on the machine.
const CACHE = 'pixmend-page-v5';
const FILES = ['./', './index.html', './style.css', './app.js', './worker.js', './worker_link.js',
  './picture_view.js', './animation_preview.js', './names_list.js', './file_output.js', './sample.js', './vendor/fflate.js',
  './pixmend_core.js', './pixmend_core.wasm', './manifest.webmanifest', './icons/pixmend.svg',
  './icons/pixmend-128.png', './icons/pixmend-256.png', './file_url.js'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys()
      .then((names) => Promise.all(names.filter((name) => name !== CACHE).map((name) => caches.delete(name))))
      .then(() => self.clients.claim()),
  );
});

// The policies, as scripts/serve_web.sh sends them. The page connects
// nowhere. The worker that reads the user's files runs the core's
// WebAssembly and may fetch one file: that WebAssembly, from the page's own
// folder (Emscripten's loader fetches it, to compile it as it arrives). A
// policy a response carries holds the document or worker it starts; the
// page's <meta> tag holds the page alone, for servers that send none.
const BASE_POLICY = "default-src 'none'; form-action 'none'; base-uri 'none'; frame-ancestors 'none'";
const PAGE_POLICY = `${BASE_POLICY}; script-src 'self'; worker-src 'self'; style-src 'self'; ` +
  "img-src 'self' blob: data:; manifest-src 'self'; connect-src 'none'";
const WORKER_POLICY = `${BASE_POLICY}; script-src 'self' 'wasm-unsafe-eval'; ` +
  `connect-src ${new URL('pixmend_core.wasm', self.registration.scope)}`;
const WORKER_SCRIPT = new URL('worker.js', self.registration.scope).pathname;

function served(request, response) {
  if (!response || response.type === 'opaque') return response;
  const headers = new Headers(response.headers);
  headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
  const worker = new URL(request.url).pathname === WORKER_SCRIPT;
  headers.set('Content-Security-Policy', worker ? WORKER_POLICY : PAGE_POLICY);
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

// The network first, so that a new build is seen at once; the cache when
// there is no network.
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET' || new URL(event.request.url).origin !== self.location.origin) return;
  event.respondWith(
    fetch(event.request)
      .then((response) => {
        if (response.ok) {
          const copy = response.clone();
          caches.open(CACHE).then((cache) => cache.put(event.request, copy));
        }
        return served(event.request, response);
      })
      .catch(() => caches.match(event.request, { ignoreSearch: true }).then((kept) => served(event.request, kept))),
  );
});
