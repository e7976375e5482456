// The page's side of the worker: requests that answer promises, progress,
// Cancel, and a new worker when the old one was lost to a fault.
//
// Cancel reaches a running command through shared memory where the browser
// gives it, that is to a cross-origin isolated page (scripts/serve_web.sh
// serves it so, and so does the service worker once it keeps the page): the
// core stops between pictures and leaves the document as it was. Elsewhere
// the page stops the worker and starts another, and brings it to the same
// document by running again what built it: the open and every change since
// (the user's files are File handles, read again where they lie). The
// document comes back as it was, with its Undo and Redo.

// The requests that change the document, and so are run again.
const CHANGES = new Set(['open', 'undump', 'compress', 'addOrReplace', 'edit']);
// The commands Cancel stops.
const CANCELLABLE = new Set(['open', 'dump', 'compress', 'undump']);

export function createWorkerLink({ onProgress, onLost }) {
  let worker;
  let nextId = 1;
  const waiting = new Map(); // id -> {op, args, resolve}
  let readyResolve;
  let cancelFlag = null;
  // The requests that built the open document, oldest first.
  let journal = [];
  // The last answer's names and state, for a request answered by Cancel.
  let last = { names: [], state: { pictures: 0, enabled: {} } };
  let restoring = false;

  const link = {
    ready: null,
    shared: typeof SharedArrayBuffer !== 'undefined' && self.crossOriginIsolated === true,
    request(op, args = {}, transfer = []) {
      return new Promise((resolve) => {
        const id = nextId++;
        waiting.set(id, { op, args, resolve });
        worker.postMessage({ id, op, ...args }, transfer);
      });
    },
    // Stops the running Load, Dump, Compress or unDump; it answers
    // {result: {cancelled: true}}.
    cancel() {
      if (cancelFlag) {
        Atomics.store(cancelFlag, 0, 1);
        return;
      }
      const running = [...waiting.entries()].find(([, request]) => CANCELLABLE.has(request.op));
      if (running && !restoring) restartAndRestore(running[0]);
    },
  };

  function remember(request, message) {
    if (message.names) last.names = message.names;
    if (message.state) last = { ...last, state: message.state };
    const result = message.result;
    if (restoring || !CHANGES.has(request.op) || !result || result.error || result.cancelled) return;
    const entry = { op: request.op, args: request.args };
    if (request.op === 'open') journal = [entry];
    else journal.push(entry);
  }

  function start() {
    link.ready = new Promise((resolve) => (readyResolve = resolve));
    const started = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
    worker = started;
    cancelFlag = null;
    started.onmessage = (event) => {
      const message = event.data;
      if (message.ready) {
        if (link.shared) {
          const buffer = new SharedArrayBuffer(4);
          cancelFlag = new Int32Array(buffer);
          started.postMessage({ id: 0, op: 'setCancelFlag', buffer });
        }
        readyResolve(message);
        return;
      }
      if (message.progress) {
        onProgress(message.progress);
        return;
      }
      const request = waiting.get(message.id);
      if (!request) return;
      waiting.delete(message.id);
      if (message.lost) {
        journal = [];
        stop();
        start();
        request.resolve({ result: message.result, names: [], state: { pictures: 0, enabled: {} } });
        onLost();
        return;
      }
      remember(request, message);
      request.resolve(message);
    };
    started.onerror = (event) => {
      event.preventDefault();
      const lost = [...waiting.values()];
      waiting.clear();
      journal = [];
      stop();
      start();
      for (const request of lost)
        request.resolve({ result: { error: String(event.message ?? 'The core stopped'), log: [] },
          names: [], state: { pictures: 0, enabled: {} } });
      onLost();
    };
  }

  function stop() {
    worker.onmessage = null;
    worker.onerror = null;
    worker.terminate();
  }

  // Cancel without shared memory: a new worker, the document rebuilt in it,
  // then the cancelled request answered and the others sent again.
  async function restartAndRestore(cancelledId) {
    restoring = true;
    const cancelled = waiting.get(cancelledId);
    waiting.delete(cancelledId);
    const others = [...waiting.values()];
    waiting.clear();
    stop();
    start();
    await link.ready;
    let lost = false;
    for (const entry of journal) {
      const reply = await link.request(entry.op, entry.args);
      // The file was changed or removed since it was picked: the document
      // cannot be rebuilt, and the page starts afresh.
      if (reply.result?.error) {
        lost = true;
        break;
      }
    }
    if (lost) {
      journal = [];
      stop();
      start();
      await link.ready;
    }
    restoring = false;
    const state = lost ? { pictures: 0, enabled: {} } : last.state;
    cancelled.resolve({ result: { cancelled: true, log: [] }, names: lost ? [] : last.names, state });
    if (lost) onLost();
    for (const request of others)
      link.request(request.op, request.args).then(request.resolve);
  }

  start();
  return link;
}
