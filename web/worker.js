// The page's worker: it holds the WebAssembly core and its one document, so
// that a long command never stops the page from painting. The page sends
// {id, op, ...}; the worker answers {id, ...} once the op is done, and sends
// {progress} messages while it runs. Files go in and out through the core's
// in-memory file system: the user's file is written there, the command runs
// on its path, and what it wrote is read back and removed.
import createPixmendCore from './pixmend_core.js';

const core = await createPixmendCore({ print: () => {}, printErr: () => {} });
const FS = core.FS;
const doc = new core.WebDocument();
// The page sets the first word when the user asks Cancel. The page can
// share memory with the worker only where it is cross-origin isolated;
// elsewhere a running command cannot hear Cancel until it ends.
let cancelFlag = null;

doc.setProgressReporter((what, a, b, c) => {
  if (what === 'cancelled?') return cancelFlag !== null && Atomics.load(cancelFlag, 0) === 1;
  postMessage({ progress: { what, a, b, c } });
  return false;
});

// The folders of the file system, one per kind of file.
const DOC = '/documents';
const IN = '/incoming';
const OUT = '/outgoing';
for (const dir of [DOC, IN, OUT]) FS.mkdir(dir);

function clear(dir) {
  for (const name of FS.readdir(dir)) {
    if (name === '.' || name === '..') continue;
    const path = `${dir}/${name}`;
    if (FS.isDir(FS.stat(path).mode)) {
      clear(path);
      FS.rmdir(path);
    } else {
      FS.unlink(path);
    }
  }
}

// A file name as the user's system gave it, safe as one name in a folder.
function plainName(name) {
  const base = String(name).split(/[/\\]/).pop() || 'file';
  return base === '.' || base === '..' ? 'file' : base;
}

function answer(json) {
  return JSON.parse(json);
}

function documentState() {
  return answer(doc.state());
}

function readOut(dir) {
  const files = [];
  for (const name of FS.readdir(dir)) {
    if (name === '.' || name === '..') continue;
    files.push({ name, bytes: FS.readFile(`${dir}/${name}`) });
  }
  files.sort((x, y) => (x.name < y.name ? -1 : x.name > y.name ? 1 : 0));
  return files;
}

const ops = {
  setCancelFlag({ buffer }) {
    cancelFlag = new Int32Array(buffer);
    return {};
  },
  open({ name, bytes }) {
    clear(DOC);
    const path = `${DOC}/${plainName(name)}`;
    FS.writeFile(path, new Uint8Array(bytes));
    const result = answer(doc.load(path));
    return { result, names: answer(doc.names()) };
  },
  save({ name }) {
    clear(OUT);
    const path = `${OUT}/${plainName(name)}`;
    const result = answer(doc.save(path));
    const files = result.ok ? readOut(OUT) : [];
    clear(OUT);
    return { result, files, transfer: files.map((f) => f.bytes.buffer) };
  },
  dump({ name }) {
    clear(OUT);
    const result = answer(doc.dump(`${OUT}/${plainName(name)}`));
    const files = readOut(OUT);
    clear(OUT);
    return { result, files, transfer: files.map((f) => f.bytes.buffer) };
  },
  undump({ files, picked }) {
    clear(IN);
    for (const file of files) FS.writeFile(`${IN}/${plainName(file.name)}`, new Uint8Array(file.bytes));
    const result = answer(doc.undump(`${IN}/${plainName(picked)}`));
    clear(IN);
    return { result, names: answer(doc.names()) };
  },
  compress({ convertTo8Bit }) {
    return { result: answer(doc.compress(Boolean(convertTo8Bit))), names: answer(doc.names()) };
  },
  addOrReplace({ index, name, bytes, replace }) {
    clear(IN);
    const path = `${IN}/${plainName(name)}`;
    FS.writeFile(path, new Uint8Array(bytes));
    const result = answer(replace ? doc.replace(index, path) : doc.add(path));
    clear(IN);
    return { result, names: answer(doc.names()) };
  },
  edit({ method, args }) {
    const allowed = ['rename', 'setSetting', 'remove', 'move', 'undo', 'redo', 'chooseNameEncoding'];
    if (!allowed.includes(method)) throw new Error(`no edit ${method}`);
    return { result: answer(doc[method](...args)), names: answer(doc.names()) };
  },
  check() {
    return { check: answer(doc.check()) };
  },
  picture({ index }) {
    const properties = answer(doc.picture(index));
    const pixels = doc.pixels(index);
    return { properties, pixels, transfer: pixels.rgba ? [pixels.rgba.buffer] : [] };
  },
  encodings({ names }) {
    return { known: names.filter((name) => core.WebDocument.knowsEncoding(name)) };
  },
};

onmessage = (event) => {
  const { id, op, selected: _selected, ...args } = event.data;
  let reply;
  try {
    if (!(op in ops)) throw new Error(`unknown request ${op}`);
    reply = ops[op](args);
  } catch (error) {
    // A fault of the core that escaped it: the page says so and stays alive.
    reply = { result: { error: String(error?.message ?? error), log: [] } };
    // A trap in the WebAssembly code leaves its memory in no known state:
    // the page starts a new worker.
    if (error instanceof WebAssembly.RuntimeError) {
      postMessage({ id, result: reply.result, lost: true });
      return;
    }
  }
  if (cancelFlag !== null) Atomics.store(cancelFlag, 0, 0);
  const transfer = reply.transfer ?? [];
  delete reply.transfer;
  reply.state = documentState();
  postMessage({ id, ...reply }, transfer);
};

postMessage({ ready: true, version: core.WebDocument.version() });
