// Files leaving the page: a download, a folder the user picked, a zip.
import { zipSync, unzipSync } from './vendor/fflate.js';

export function downloadBytes(name, bytes) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const anchor = document.createElement('a');
  anchor.href = url;
  anchor.download = name;
  document.body.append(anchor);
  anchor.click();
  anchor.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

// The File System Access API writes into a folder; browsers without it
// (Firefox, Safari) get the zip instead.
export function canPickFolder() {
  return typeof window.showDirectoryPicker === 'function';
}

// The browser's save picker (File System Access) where it has one.
export function canPickSaveFile() {
  return typeof window.showSaveFilePicker === 'function';
}

// The file the user picks to save a list as, or null when the picker is
// closed.
export async function pickSaveFile(suggestedName) {
  try {
    return await window.showSaveFilePicker({
      suggestedName,
      types: [{ description: 'DXG Files', accept: { 'application/octet-stream': ['.dxg'] } }],
    });
  } catch (error) {
    if (error?.name === 'AbortError') return null;
    throw error;
  }
}

// Writes bytes into a picked file, whole, once the user allows it (a file
// opened from the desktop is read-only until then).
export async function writeIntoFile(handle, bytes) {
  const mode = { mode: 'readwrite' };
  if (handle.queryPermission && (await handle.queryPermission(mode)) !== 'granted' &&
    (await handle.requestPermission(mode)) !== 'granted')
    throw new Error('the browser was not allowed to write it');
  const writable = await handle.createWritable();
  await writable.write(bytes);
  await writable.close();
}

export async function saveIntoFolder(folder, files) {
  for (const file of files) {
    const handle = await folder.getFileHandle(file.name, { create: true });
    const writable = await handle.createWritable();
    await writable.write(file.bytes);
    await writable.close();
  }
}

// Stored, not deflated: PNGs are compressed already and BMPs are what the
// user asked for; a fixed time keeps the same dump giving the same zip.
export function zipFiles(files) {
  const entries = {};
  for (const file of files) entries[file.name] = [file.bytes, { level: 0, mtime: new Date(1980, 0, 1) }];
  return zipSync(entries);
}

// The most a zip given to Pack may unpack to, as its directory states it
// (the worker bounds what it then writes again).
const UNZIP_BYTES = 2 ** 30;
const UNZIP_FILES = 100_000;

// A folder's files from a zip, as {path, bytes}, the folders' own entries
// left out. When every file lies in one folder, as a folder zipped whole
// does, the paths start inside it.
export function unzipFolder(bytes) {
  let total = 0;
  let count = 0;
  const files = unzipSync(bytes, {
    filter: ({ name, originalSize }) => {
      if (name.endsWith('/')) return false;
      total += originalSize;
      if (++count > UNZIP_FILES || total > UNZIP_BYTES) throw new Error('the zip holds too much to unpack');
      return true;
    },
  });
  let entries = Object.entries(files).map(([path, content]) => ({ path, bytes: content }));
  const tops = new Set(entries.map(({ path }) => path.split('/')[0]));
  if (tops.size === 1 && entries.every(({ path }) => path.includes('/')))
    entries = entries.map(({ path, bytes: content }) => ({ path: path.slice(path.indexOf('/') + 1), bytes: content }));
  return entries;
}
