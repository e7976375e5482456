// The page's side of the worker: requests that answer promises, progress,
// Cancel, and a new worker when the old one was lost to a fault.

export function createWorkerLink({ onProgress, onLost }) {
  let worker;
  let nextId = 1;
  const waiting = new Map();
  let readyResolve;
  const link = {
    ready: new Promise((resolve) => (readyResolve = resolve)),
    // Cancel reaches a running command through shared memory, which the
    // browser gives only to a cross-origin isolated page (scripts/serve_web.sh
    // serves it so, and so does the service worker).
    canCancel: typeof SharedArrayBuffer !== 'undefined' && self.crossOriginIsolated === true,
    request(op, args = {}, transfer = []) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject });
        worker.postMessage({ id, op, ...args }, transfer);
      });
    },
    cancel() {
      if (cancelFlag) Atomics.store(cancelFlag, 0, 1);
    },
  };
  let cancelFlag = null;

  function start() {
    worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
    worker.onmessage = (event) => {
      const message = event.data;
      if (message.ready) {
        if (link.canCancel) {
          const buffer = new SharedArrayBuffer(4);
          cancelFlag = new Int32Array(buffer);
          worker.postMessage({ id: 0, op: 'setCancelFlag', buffer });
        }
        readyResolve(message);
        return;
      }
      if (message.progress) {
        onProgress(message.progress);
        return;
      }
      const pending = waiting.get(message.id);
      if (!pending) return;
      waiting.delete(message.id);
      if (message.lost) {
        restart();
        pending.resolve({ result: message.result, names: [], state: { pictures: 0, enabled: {} } });
        onLost();
        return;
      }
      pending.resolve(message);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      const lost = [...waiting.values()];
      waiting.clear();
      restart();
      for (const pending of lost)
        pending.resolve({ result: { error: String(event.message ?? 'The core stopped'), log: [] },
          names: [], state: { pictures: 0, enabled: {} } });
      onLost();
    };
  }
  function restart() {
    worker.terminate();
    link.ready = new Promise((resolve) => (readyResolve = resolve));
    start();
  }
  start();
  return link;
}
