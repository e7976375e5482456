// The page's side of the worker: requests that answer promises, progress,
// Cancel, and a new worker when the old one was lost to a fault, brought to
// the document as it was before (see lose below).
//
// Cancel reaches a running command through shared memory where the browser
// gives it, that is to a cross-origin isolated page (scripts/serve_web.sh
// serves it so, and so does the service worker once it keeps the page): the
// core stops between pictures and leaves the document as it was. Elsewhere
// the page starts a second worker and brings it to the document as it was
// before the command, by running again what built it: the open and every
// change since (the user's files are File handles, read again where they
// lie). Only then is the first worker stopped, so the document with its
// Undo and Redo is never lost: when the second cannot get there (a file was
// changed or removed since), the first runs its command to the end.

// What a command changes and whether Cancel stops it are the core's catalog's
// (the worker hands it over when ready). The requests older than the
// generic run name their command here; edit's methods all change the
// document (the edits, Undo and Redo, the names' code page); newList starts
// an empty one, as a list loaded afresh.
const REQUEST_COMMANDS = { open: 'load', save: 'save', dump: 'dump', undump: 'undump',
  compress: 'compress', addOrReplace: 'add' };
const NO_DOCUMENT = { pictures: 0, enabled: {} };

export function createWorkerLink({ onProgress, onLost, onNotice }) {
  let nextId = 1;
  const shared = typeof SharedArrayBuffer !== 'undefined' && self.crossOriginIsolated === true;
  // The requests that built the open document, oldest first.
  let journal = [];
  // The request Cancel stops by replacing its worker: {core, id, held}.
  let stopping = null;

  // A worker with its requests waiting for an answer.
  function spawn() {
    const core = { worker: new Worker(new URL('./worker.js', import.meta.url), { type: 'module' }),
      waiting: new Map(), cancelFlag: null };
    core.ready = new Promise((resolve) => (core.readyResolve = resolve));
    core.worker.onmessage = (event) => receive(core, event.data);
    core.worker.onerror = (event) => {
      event.preventDefault();
      lose(core, String(event.message ?? 'The core stopped'));
    };
    return core;
  }

  function send(core, op, args = {}, transfer = []) {
    return new Promise((resolve) => {
      const id = nextId++;
      core.waiting.set(id, { op, args, resolve });
      core.worker.postMessage({ id, op, ...args }, transfer);
    });
  }

  function receive(core, message) {
    if (message.ready) {
      catalog = new Map(message.catalog.map((command) => [command.name, command]));
      if (shared) {
        const buffer = new SharedArrayBuffer(4);
        core.cancelFlag = new Int32Array(buffer);
        core.worker.postMessage({ id: 0, op: 'setCancelFlag', buffer });
      }
      core.readyResolve(message);
      return;
    }
    if (message.progress) {
      if (core === current) onProgress(message.progress);
      return;
    }
    if (stopping && core === stopping.core && message.id === stopping.id && !message.lost) {
      stopping.held = message;
      return;
    }
    const request = core.waiting.get(message.id);
    if (!request) return;
    core.waiting.delete(message.id);
    if (message.lost) {
      lose(core, message.result.error, request);
      return;
    }
    if (core === current && core !== rebuilding) remember(request, message);
    request.resolve(message);
  }

  let catalog = new Map();
  function described(op, args) {
    return catalog.get(op === 'run' ? args?.command : REQUEST_COMMANDS[op]);
  }
  // Whether the request changes the document, and so is run again.
  function changes(request) {
    if (request.op === 'edit' || request.op === 'newList') return true;
    const command = described(request.op, request.args);
    return command !== undefined && command.changes !== 'none';
  }
  // Whether Cancel stops the request.
  function cancellable(op, args) {
    return described(op, args)?.cancellable === true;
  }

  function remember(request, message) {
    const result = message.result;
    if (!changes(request) || !result || result.error || result.cancelled) return;
    const entry = { op: request.op, args: request.args };
    if (request.op === 'newList' || described(request.op, request.args)?.changes === 'wholeList')
      journal = [entry];
    else journal.push(entry);
  }

  // A worker lost to a fault (faulted: the request it answered so, when it
  // could): every request it had fails. The page's worker starts afresh and
  // is brought to the document as it was before, by running again what
  // built it, as Cancel does; the page's requests wait meanwhile. When that
  // cannot be (a file was changed or removed since, or the fault comes
  // again), the document is closed.
  function lose(core, error, faulted = null) {
    const failed = [...(faulted ? [faulted] : []), ...core.waiting.values()];
    core.waiting.clear();
    stop(core);
    const fail = (request, restored = { names: [], state: NO_DOCUMENT }, note = undefined) =>
      request.resolve({ result: { error, reason: note, log: [] }, ...restored });
    if (core !== current || core === rebuilding) {
      // A second worker for Cancel (the first goes on), or one being
      // brought back (it is given up): the requests fail.
      failed.forEach((request) => fail(request));
      return;
    }
    current = spawn();
    link.ready = current.ready;
    let restoredAll;
    held = new Promise((resolve) => (restoredAll = resolve));
    restore(current).then((restored) => {
      // The requests held go first, then the page hears of the failed ones.
      restoredAll();
      held = null;
      const note = onLost(restored !== null);
      failed.forEach((request) => fail(request, restored ?? undefined, note));
    });
  }

  // Runs the journal again in fresh, the page's new worker: the document's
  // names and state once it is as it was, or null, and then a worker with
  // no document is the page's.
  async function restore(fresh) {
    const entries = journal;
    let restored = null;
    if (entries.length) {
      rebuilding = fresh;
      try {
        restored = await replay(fresh, entries);
      } finally {
        rebuilding = null;
      }
    }
    if (restored === null) {
      journal = [];
      if (entries.length) {
        stop(fresh);
        current = spawn();
        link.ready = current.ready;
      }
    }
    return restored;
  }

  // Runs entries, a journal, in fresh once it is ready: the document's
  // names and state after the last of them, or null when one fails.
  async function replay(fresh, entries) {
    await fresh.ready;
    let restored = { names: [], state: NO_DOCUMENT };
    for (const entry of entries) {
      const reply = await send(fresh, entry.op, entry.args);
      if (reply.result?.error) return null;
      restored = { names: reply.names ?? restored.names, state: reply.state ?? restored.state };
    }
    return restored;
  }

  function stop(core) {
    core.worker.onmessage = null;
    core.worker.onerror = null;
    core.worker.terminate();
  }

  // Cancel without shared memory (see above). The cancelled request's
  // answer, should the first worker finish it meanwhile, is held back: the
  // Cancel stands once the second worker is ready, and the answer goes to
  // the page only when it cannot be.
  async function cancelByReplacing(old, id) {
    stopping = { core: old, id, held: null };
    const fresh = spawn();
    let restored = null;
    let rebuilt = false;
    try {
      restored = await replay(fresh, journal);
      rebuilt = restored !== null;
    } finally {
      const { held } = stopping;
      stopping = null;
      const cancelled = old.waiting.get(id);
      if (!rebuilt || old !== current || !cancelled) {
        stop(fresh);
        if (!rebuilt)
          onNotice('Cancel could not open the list again (its file, or a file taken into it, was ' +
            'changed or removed since): the command runs to its end.');
        if (held && old === current) receive(old, held);
      } else {
        old.waiting.delete(id);
        const others = [...old.waiting.values()];
        old.waiting.clear();
        stop(old);
        current = fresh;
        link.ready = fresh.ready;
        cancelled.resolve({ result: { cancelled: true, log: [] }, ...restored });
        for (const request of others) send(current, request.op, request.args).then(request.resolve);
      }
    }
  }

  let current = spawn();
  // The worker being brought back to the document after a fault, and the
  // page's requests held until it is.
  let rebuilding = null;
  let held = null;
  const link = {
    ready: current.ready,
    request(op, args = {}, transfer = []) {
      if (held) return held.then(() => send(current, op, args, transfer));
      return send(current, op, args, transfer);
    },
    cancels: (op, args) => cancellable(op, args),
    // Stops the running Load, Dump, Compress or unDump; it then answers
    // {result: {cancelled: true}} and the document is as it was before.
    cancel() {
      if (rebuilding) return;
      const running = [...current.waiting.entries()]
        .find(([, request]) => cancellable(request.op, request.args));
      if (!running) return;
      // The worker stops the request of that id (and no later one).
      if (current.cancelFlag) Atomics.store(current.cancelFlag, 0, running[0]);
      else if (!stopping) cancelByReplacing(current, running[0]);
    },
  };
  return link;
}
