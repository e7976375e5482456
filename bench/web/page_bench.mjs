// The page's side of bench/web.sh, in headless Chromium as the browser tests
// drive it:
//
//   node bench/web/page_bench.mjs LARGE LARGE_NAMES PHOTOS PHOTOS_NAMES RUNS
//
// (the NAMES: how many pictures each list holds)
//
// prints one line each, the best of RUNS:
//   load MS PAGE_MS READ_MS PAUSED_MS
//                     from handing LARGE to the file input until the list
//                     holds every name (it draws the rows in view) and the
//                     page has painted; the page's own measure of its Load
//                     command; the browser's read of LARGE alone into an
//                     ArrayBuffer (file.arrayBuffer()); and the first of
//                     these times in a fresh page given LARGE 2 s after it
//                     is ready, as a person picking it takes (the worker
//                     warms the core meanwhile)
//   compress FIRST_MS AGAIN_MS PAUSED_MS
//                     the page's own measure of Compress on PHOTOS: the first
//                     in a fresh page, again after Undo, and the first in a
//                     fresh page whose file comes 2 s after the page is
//                     ready, as a person picking it takes (the worker warms
//                     the core meanwhile)
//   memory READY LOADED COMPRESSED
//                     the page's renderer process (it also runs the page's
//                     worker), in bytes: its resident memory with the page
//                     ready (VmRSS of /proc/PID/status), and its peak
//                     (VmHWM) over loading LARGE and then over Compress
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  startServer, stopServer, startBrowser, openPage, waitIdle,
} from '../../tests/web/page_driver.mjs';

const [large, largeNames, photos, photosNames, runs] = process.argv.slice(2)
  .map((arg, i) => (i % 2 ? Number(arg) : arg));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pixmend-web-bench-'));
const downloads = path.join(work, 'downloads');
fs.mkdirSync(downloads);

const { server, address } = await startServer();
const { browser, page } = await startBrowser(work, downloads);

// The renderer process that shows the page (it runs the page's worker too),
// as the browser reports its processes; a spare renderer may be beside it,
// so the largest is the page's.
async function rendererPid() {
  const session = await browser.target().createCDPSession();
  const { processInfo } = await session.send('SystemInfo.getProcessInfo');
  await session.detach();
  const renderers = processInfo.filter((info) => info.type === 'renderer').map((info) => info.id);
  return renderers.sort((a, b) => procBytes(b, 'VmRSS') - procBytes(a, 'VmRSS'))[0];
}

function procBytes(pid, field) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const found = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(status);
  return found ? Number(found[1]) * 1024 : NaN;
}

// From now on VmHWM is the peak from here (writing 5 to clear_refs resets it).
function resetPeak(pid) {
  fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');
}

async function failure() {
  return page.$eval('#message', (box) => (box.hidden ? '' : box.textContent));
}

async function openFresh() {
  await openPage(page, address);
}

// The page's own measure of its last command of that kind (app.js marks
// each from the request until the page shows the outcome), in ms.
async function lastMeasure(op) {
  return page.evaluate((name) => performance.getEntriesByName(name).at(-1)?.duration, `pixmend ${op}`);
}

// Load: from handing the file to the input until every name is listed and
// painted; also the page's own measure of the command.
async function load(file, names) {
  const input = await page.$('#open-input');
  const start = performance.now();
  await input.uploadFile(file);
  await page.waitForFunction(
    (count) => document.querySelector('#names').dataset.count === String(count) &&
      !document.body.hasAttribute('aria-busy'),
    { polling: 'raf', timeout: 120_000 }, names);
  const elapsed = performance.now() - start;
  const problem = await failure();
  if (problem) throw new Error(`load ${file}: ${problem}`);
  return { elapsed, page: await lastMeasure('open') };
}

// The browser's own read of the whole file into memory (what any page must
// do before it can parse a file the user gives it), for comparison: from a
// file input of the bench's own, in ms.
async function readMs(file) {
  const input = await page.evaluateHandle(() => {
    const element = document.createElement('input');
    element.type = 'file';
    element.hidden = true;
    document.body.append(element);
    return element;
  });
  await input.uploadFile(file);
  const ms = await input.evaluate(async (element) => {
    const start = performance.now();
    const bytes = await element.files[0].arrayBuffer();
    const elapsed = performance.now() - start;
    return bytes.byteLength > 0 ? elapsed : NaN;
  });
  await input.evaluate((element) => element.remove());
  return ms;
}

// Compress: the page's own measure, from the request until the outcome is
// shown (a driver polling the page adds some milliseconds of its own).
async function compress() {
  await page.click('#compress');
  await waitIdle(page, 600_000);
  const problem = await failure();
  if (problem) throw new Error(`compress: ${problem}`);
  return lastMeasure('compress');
}

try {
  // Memory first, in the browser's one page as a user opens the file.
  await openFresh();
  const pid = await rendererPid();
  resetPeak(pid);
  const before = procBytes(pid, 'VmRSS');
  await load(large, largeNames);
  const loaded = procBytes(pid, 'VmHWM');
  await compress();
  const compressed = procBytes(pid, 'VmHWM');

  let loadBest = Infinity;
  let loadPage = Infinity;
  let loadPaused = Infinity;
  for (let run = 0; run < runs; ++run) {
    await openFresh();
    const { elapsed, page: measured } = await load(large, largeNames);
    loadBest = Math.min(loadBest, elapsed);
    loadPage = Math.min(loadPage, measured);
    await openFresh();
    await new Promise((resolve) => setTimeout(resolve, 2000));
    loadPaused = Math.min(loadPaused, (await load(large, largeNames)).elapsed);
  }
  // The first Compress in a fresh page (its code not yet optimised by the
  // browser), a second one after Undo, and the first once the page has
  // waited for its file as long as a person takes to pick it.
  let first = Infinity;
  let again = Infinity;
  let paused = Infinity;
  for (let run = 0; run < runs; ++run) {
    await openFresh();
    await load(photos, photosNames);
    first = Math.min(first, await compress());
    await page.click('#undo');
    await waitIdle(page);
    again = Math.min(again, await compress());
    await openFresh();
    await new Promise((resolve) => setTimeout(resolve, 2000));
    await load(photos, photosNames);
    paused = Math.min(paused, await compress());
  }
  let readBest = Infinity;
  for (let run = 0; run < runs; ++run) {
    await openFresh();
    readBest = Math.min(readBest, await readMs(large));
  }
  console.log(`load ${loadBest.toFixed(0)} ${loadPage.toFixed(0)} ${readBest.toFixed(0)} ${loadPaused.toFixed(0)}`);
  console.log(`compress ${first.toFixed(0)} ${again.toFixed(0)} ${paused.toFixed(0)}`);
  console.log(`memory ${before} ${loaded} ${compressed}`);
} finally {
  await browser.close();
  await stopServer(server);
  fs.rmSync(work, { recursive: true, force: true });
}
