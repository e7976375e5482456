// Files leaving the page: a download, a folder the user picked, a zip.
import { zipSync } from './vendor/fflate.js';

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
