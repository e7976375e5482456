// Keeps the page's files after the first visit, so that it opens offline.
// Every answer it gives comes with the headers that make the page
// cross-origin isolated, which lets Cancel reach a running command.
const CACHE = 'pixmend-page-v2';
const FILES = ['./', './index.html', './style.css', './app.js', './worker.js', './worker_link.js',
  './picture_view.js', './names_list.js', './file_output.js', './sample.js', './vendor/fflate.js',
  './pixmend_core.js', './pixmend_core.wasm'];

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

function isolated(response) {
  if (!response || response.type === 'opaque') return response;
  const headers = new Headers(response.headers);
  headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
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
        return isolated(response);
      })
      .catch(() => caches.match(event.request, { ignoreSearch: true }).then(isolated)),
  );
});
