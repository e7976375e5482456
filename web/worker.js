// The page's worker: it holds the WebAssembly core and its one document, so
// that a long command never stops the page from painting. The page sends
// {id, op, ...}; the worker answers {id, ...} once the op is done, and sends
// {progress} messages while it runs. The user's files come as File objects:
// the list to open is read from the browser's stream of it into the core's
// memory, and the files a command reads are mounted in the core's file
// system where they lie (Emscripten's WORKERFS reads them piece by piece as
// the core reads). What a command writes goes into an in-memory folder and
// is read back out and removed.
import createPixmendCore from './pixmend_core.js';

const core = await createPixmendCore({ print: () => {}, printErr: () => {} });
const FS = core.FS;
const WORKERFS = FS.filesystems.WORKERFS;
let doc = new core.WebDocument();
// When the user asks Cancel, the page writes the id of the request to stop
// into the first word. The page can share memory with the worker only where
// it is cross-origin isolated; elsewhere the page replaces this worker with
// another (worker_link.js).
let cancelFlag = null;
let runningId = 0;

// Progress goes to the page (the core tells of advances a few times a second
// at most).
function reportProgress(what, a, b, c) {
  if (what === 'cancelled?') return cancelAsked();
  postMessage({ progress: { what, a, b, c } });
  return false;
}
doc.setProgressReporter(reportProgress);

// WORKERFS's read, with two changes: the piece read is let go at once (a
// large file is read in pieces of tens of megabytes, which would otherwise
// wait for the collector beside the core's copy), and a file that cannot be
// read any more (the user changed or removed it since picking it) fails the
// read as a disc fault does, rather than throwing through the core.
const EIO = 29;
let reader = null;
WORKERFS.stream_ops.read = (stream, buffer, offset, length, position) => {
  if (position >= stream.node.size) return 0;
  const piece = stream.node.contents.slice(position, position + length);
  let bytes;
  try {
    reader ??= new FileReaderSync();
    bytes = reader.readAsArrayBuffer(piece);
  } catch {
    throw new FS.ErrnoError(EIO);
  }
  buffer.set(new Uint8Array(bytes), offset);
  bytes.transfer?.(0);
  return piece.size;
};

// The folders of the file system: the open list's file, the files a
// command reads, and what it writes.
const DOC = '/documents';
const IN = '/incoming';
// A folder the user gave as a zip, written out for pack to read.
const FOLDER = '/folder';
const OUT = '/outgoing';
for (const dir of [DOC, IN, OUT, FOLDER]) FS.mkdir(dir);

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

// Mounts files ({name, file}) in dir, read-only, each under its plain name.
function mountFiles(dir, files) {
  const blobs = files.map(({ name, file }) => ({ name: plainName(name), data: file }));
  FS.mount(WORKERFS, { blobs }, dir);
}

function unmount(dir) {
  if (FS.lookupPath(dir, { follow_mount: false }).node.mounted) FS.unmount(dir);
}

function answer(json) {
  return JSON.parse(json);
}

function documentState() {
  return answer(doc.state());
}

// The files under dir, named by their paths below it (unpack writes a
// folder: ships/pictures.json).
function readOut(dir, prefix = '') {
  const files = [];
  for (const name of FS.readdir(dir)) {
    if (name === '.' || name === '..') continue;
    const path = `${dir}/${name}`;
    if (FS.isDir(FS.stat(path).mode)) files.push(...readOut(path, `${prefix}${name}/`));
    else files.push({ name: `${prefix}${name}`, bytes: FS.readFile(path) });
  }
  files.sort((x, y) => (x.name < y.name ? -1 : x.name > y.name ? 1 : 0));
  return files;
}

// The most files and bytes a folder given as a zip may hold: far more than
// any list's folder needs, and bounded so a zip cannot fill the memory.
const FOLDER_FILES = 100_000;
const FOLDER_BYTES = 2 ** 30;

// Writes a folder's files ({path, bytes}) under FOLDER/name. A path is
// taken only as plain names below the folder: none absolute, none with an
// empty part, . or .., none with a backslash; a file and a folder of the
// same name refuse the zip. Answers the folder's path.
function writeFolder({ name, entries }) {
  if (entries.length > FOLDER_FILES) throw new Error(`${name} holds more than ${FOLDER_FILES} files`);
  let bytes = 0;
  const top = `${FOLDER}/${plainName(name)}`;
  FS.mkdir(top);
  for (const { path, bytes: content } of entries) {
    const parts = String(path).split('/');
    if (parts.some((part) => part === '' || part === '.' || part === '..' || part.includes('\\')))
      throw new Error(`${name}: the name ${path} points outside the folder`);
    bytes += content.byteLength;
    if (bytes > FOLDER_BYTES) throw new Error(`${name} holds more than ${FOLDER_BYTES} bytes`);
    let dir = top;
    for (const part of parts.slice(0, -1)) {
      dir = `${dir}/${part}`;
      if (!FS.analyzePath(dir).exists) FS.mkdir(dir);
    }
    FS.writeFile(`${dir}/${parts.at(-1)}`, content);
  }
  return top;
}

function cancelAsked() {
  return cancelFlag !== null && Atomics.load(cancelFlag, 0) === runningId;
}

// Reads the user's file into room the core prepares for it, from the
// browser's stream of the file: each piece is copied in while the browser
// reads the next (the core's own read, through WORKERFS, waits for each
// piece and then copies it). False when the file cannot be read so (the
// room cannot be had, or the file was changed or removed since it was
// picked): the core then reads it itself, and fails as the command line
// does. Cancel stops the read; the load then stops before it starts, and
// says so.
async function readIntoCore(file, task) {
  const size = file.size;
  const address = doc.prepareFile(size);
  if (!address) return false;
  postMessage({ progress: { what: 'started', a: task, b: 0, c: true } });
  let offset = 0;
  try {
    const reader = file.stream().getReader();
    for (;;) {
      if (cancelAsked()) {
        await reader.cancel();
        return true;
      }
      const { done, value } = await reader.read();
      if (done) break;
      if (value.byteLength > size - offset) break;
      // (HEAPU8 is the module's memory as it is now: it grows.)
      core.HEAPU8.set(value, address + offset);
      offset += value.byteLength;
    }
  } catch {
    offset = -1;
  }
  if (offset === size) return true;
  doc.prepareFile(0);
  return false;
}

// The first bytes of file, or none when it cannot be read (the core's read
// then says why).
async function fileHead(file) {
  try {
    return new Uint8Array(await file.slice(0, 8).arrayBuffer());
  } catch {
    return new Uint8Array(0);
  }
}

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

function isPicture(head) {
  const png = head.length >= 8 && PNG_SIGNATURE.every((byte, i) => head[i] === byte);
  const bmp = head.length >= 2 && head[0] === 0x42 && head[1] === 0x4d; // "BM"
  return png || bmp;
}

// A list begins with a resource entry of raw data: 0xFF, then type 10.
function canBeginList(head) {
  return head.length < 3 || (head[0] === 0xff && head[1] === 0x0a && head[2] === 0x00);
}

// The files of a command live in the worker's folders under the user's own
// names: messages and log lines name them so.
function userNames(text) {
  return text.replaceAll(`${DOC}/`, '').replaceAll(`${IN}/`, '').replaceAll(`${OUT}/`, '')
    .replaceAll(`${FOLDER}/`, '');
}

function nameFilesAsTheUser(result) {
  if (!result) return;
  for (const key of ['error', 'reason', 'output']) if (result[key]) result[key] = userNames(result[key]);
  if (result.log) result.log = result.log.map(userNames);
}

const ops = {
  setCancelFlag({ buffer }) {
    cancelFlag = new Int32Array(buffer);
    return {};
  },
  async open({ name, file }) {
    // A picture opened as a list is pointed to the commands that take it.
    const head = await fileHead(file);
    if (isPicture(head)) {
      const error = `${plainName(name)} is a picture: use Add… or Replace… to put it into a list.`;
      return { result: { error, log: [] }, names: answer(doc.names()) };
    }
    // The core holds the whole file in its memory (its pictures then need
    // nothing of it), so the list held before needs its file no more.
    unmount(DOC);
    mountFiles(DOC, [{ name, file }]);
    const path = `${DOC}/${plainName(name)}`;
    // A file whose first bytes are no list's is left to the core's own
    // read, which refuses it from those bytes without reading it whole.
    const read = canBeginList(head) && await readIntoCore(file, `Loading ${plainName(name)}`);
    const result = answer(read ? doc.loadPrepared(path) : doc.load(path));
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
    mountFiles(IN, files);
    try {
      return { result: answer(doc.undump(`${IN}/${plainName(picked)}`)), names: answer(doc.names()) };
    } finally {
      unmount(IN);
    }
  },
  compress({ convertTo8Bit }) {
    return { result: answer(doc.compress(Boolean(convertTo8Bit))), names: answer(doc.names()) };
  },
  addOrReplace({ index, name, file, replace }) {
    mountFiles(IN, [{ name, file }]);
    try {
      const path = `${IN}/${plainName(name)}`;
      const result = answer(replace ? doc.replace(index, path) : doc.add(path));
      return { result, names: answer(doc.names()) };
    } finally {
      unmount(IN);
    }
  },
  edit({ method, args }) {
    const allowed = ['rename', 'setSetting', 'remove', 'move', 'undo', 'redo', 'chooseNameEncoding'];
    if (!allowed.includes(method)) throw new Error(`no edit ${method}`);
    return { result: answer(doc[method](...args)), names: answer(doc.names()) };
  },
  check() {
    return { check: answer(doc.check()) };
  },
  // A new, empty list, as the command line starts: the document held before
  // goes, with its history; the code page chosen for names stays.
  newList() {
    const { nameEncoding } = documentState();
    doc.delete();
    doc = new core.WebDocument();
    doc.setProgressReporter(reportProgress);
    const result = answer(doc.chooseNameEncoding(nameEncoding));
    unmount(DOC);
    return { result, names: answer(doc.names()) };
  },
  // What Check would find were the picture's setting given text (nothing
  // changes).
  checkSetting({ index, name, text }) {
    return { check: answer(doc.checkSetting(index, name, text)) };
  },
  picture({ index }) {
    const properties = answer(doc.picture(index));
    const pixels = doc.pixels(index);
    const transfer = [pixels.rgba, pixels.indices].filter(Boolean).map((array) => array.buffer);
    return { properties, pixels, transfer };
  },
  encodings({ names }) {
    return { known: names.filter((name) => core.WebDocument.knowsEncoding(name)) };
  },
  // Any command of the catalog, run as every face runs it: words are its
  // argument words (null for an option not given), files the user's files
  // it reads, mounted under their names (a word naming one of them is
  // given its path). A word {write: NAME, prefix} names a file the command
  // writes (prefix before its path, as in riff:FILE.pal). What it writes
  // comes back as files. A folder ({name, entries: [{path, bytes}]}) is
  // written into memory for the word {folder: name}.
  run({ command, words = [], files = [], folder = null, selected = -1, json = false }) {
    clear(OUT);
    clear(FOLDER);
    mountFiles(IN, files);
    try {
      const folderPath = folder ? writeFolder(folder) : '';
      const given = new Set(files.map((file) => plainName(file.name)));
      const paths = words.map((word) => {
        if (word === null || word === undefined) return null;
        if (typeof word === 'object' && 'folder' in word) return folderPath;
        if (typeof word === 'object') return `${word.prefix ?? ''}${OUT}/${plainName(word.write)}`;
        return given.has(plainName(word)) ? `${IN}/${plainName(word)}` : word;
      });
      const result = answer(doc.run(command, paths, selected, json));
      const out = readOut(OUT);
      return { result, names: answer(doc.names()), files: out, transfer: out.map((f) => f.bytes.buffer) };
    } finally {
      clear(OUT);
      clear(FOLDER);
      unmount(IN);
    }
  },
  // The core's rules the page asks for rather than restates.
  rules({ fileNames = [], listName = '', kind = 'bmp' }) {
    return {
      numbered: fileNames.filter((name) => core.WebDocument.isNumberedDumpFile(name)),
      dumpName: core.WebDocument.dumpName(listName, kind),
    };
  },
};

// One request at a time, in the order they came, though Load waits for the
// browser's reads.
let queue = Promise.resolve();
let waiting = 0; // requests received and not yet answered
onmessage = (event) => {
  ++waiting;
  queue = queue.then(() => handle(event.data)).finally(() => --waiting).catch((error) => {
    // Thrown out of the worker as a handler's own error is, so that the
    // page hears of it and starts a new worker (worker_link.js).
    setTimeout(() => {
      throw error;
    });
  });
};

async function handle({ id, op, selected, ...args }) {
  runningId = id;
  let reply;
  try {
    if (!(op in ops)) throw new Error(`unknown request ${op}`);
    // The generic run acts on the page's selected picture.
    reply = await ops[op](op === 'run' ? { ...args, selected } : args);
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
  nameFilesAsTheUser(reply.result);
  const transfer = reply.transfer ?? [];
  delete reply.transfer;
  reply.state = documentState();
  postMessage({ id, ...reply }, transfer);
}

// The browser first runs WebAssembly as a quick compiler made it, and
// compiles a function again, optimised, once it has run a while: in a fresh
// page, the first Compress took a third longer than the next. While the page
// waits for the user, the worker runs the sample and a photo-like picture
// through Load, the view, Compress and Save on a document of its own, a
// step of a few milliseconds at a time, between the page's requests.
const WARM_ROUNDS = 40;

// An uncompressed 8-bit BMP file of width × height: a grey ramp, the pixels
// noisy, in runs here and there.
function noisyBitmap(width, height) {
  const stride = (width + 3) & ~3;
  const pixelsAt = 14 + 40 + 256 * 4;
  const bytes = new Uint8Array(pixelsAt + stride * height);
  const view = new DataView(bytes.buffer);
  bytes.set([0x42, 0x4d]);
  view.setUint32(2, bytes.length, true);
  view.setUint32(10, pixelsAt, true);
  view.setUint32(14, 40, true);
  view.setInt32(18, width, true);
  view.setInt32(22, height, true);
  view.setUint16(26, 1, true);
  view.setUint16(28, 8, true);
  for (let i = 0; i < 256; ++i) bytes.set([i, i, i, 0], 54 + i * 4);
  let seed = 1;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      const run = (x >> 4) % 3 === 0;
      bytes[pixelsAt + y * stride + x] = run ? y : (x + y + (seed >>> 28)) & 255;
    }
  }
  return bytes;
}

async function warmUp() {
  const { sampleName, sampleBytes } = await import('./sample.js');
  const dir = '/warming';
  FS.mkdir(dir);
  const list = `${dir}/${sampleName}`;
  FS.writeFile(list, sampleBytes());
  const photo = `${dir}/photo.bmp`;
  FS.writeFile(photo, noisyBitmap(128, 128));
  const scratch = new core.WebDocument();
  const steps = [
    () => scratch.load(list),
    () => scratch.add(photo),
    () => {
      const { pictures } = answer(scratch.state());
      answer(scratch.names());
      for (let i = 0; i < pictures; ++i) {
        answer(scratch.picture(i));
        scratch.pixels(i);
      }
    },
    () => scratch.compress(false),
    () => scratch.undo(),
    () => scratch.compress(true),
    () => scratch.save(`${dir}/saved.dxg`),
  ];
  for (let round = 0; round < WARM_ROUNDS; ++round) {
    for (const step of steps) {
      // Each step in a task of its own: the page's requests come between,
      // and go on (a Load waits for the browser's reads) until answered.
      do await new Promise((resolve) => setTimeout(resolve, waiting > 0 ? 20 : 0));
      while (waiting > 0);
      step();
    }
  }
  scratch.delete();
  clear(dir);
  FS.rmdir(dir);
}

postMessage({
  ready: true,
  version: core.WebDocument.version(),
  catalog: JSON.parse(core.WebDocument.catalog()),
  codePages: JSON.parse(core.WebDocument.codePages()),
});
// (Should a round fail, the code is only left less warm.)
warmUp().catch(() => {});
