// The page's side of bench/web.sh, in headless Chromium as the browser tests
// drive it:
//
//   node bench/web/page_bench.mjs LARGE LARGE_NAMES PHOTOS PHOTOS_NAMES RUNS
//
// (the NAMES: how many pictures each list holds)
//
// prints one line each, the best of RUNS:
//   load MS           from handing LARGE to the file input until every name
//                     is in the list and the page has painted
//   compress MS       from pressing Compress on PHOTOS (already open) until
//                     the page is idle again
//   memory READY LOADED COMPRESSED
//                     the page's renderer process (it also runs the page's
//                     worker), in bytes: its resident memory with the page
//                     ready (VmRSS of /proc/PID/status), and its peak
//                     (VmHWM) over loading LARGE and then over Compress
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  startServer, stopServer, startBrowser, openPage,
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

async function load(file, names) {
  const input = await page.$('#open-input');
  const start = performance.now();
  await input.uploadFile(file);
  await page.waitForFunction(
    (count) => document.querySelectorAll('#names li').length === count &&
      !document.body.hasAttribute('aria-busy'),
    { polling: 'raf', timeout: 120_000 }, names);
  const elapsed = performance.now() - start;
  const problem = await failure();
  if (problem) throw new Error(`load ${file}: ${problem}`);
  return elapsed;
}

async function compress() {
  const start = performance.now();
  await page.click('#compress');
  // Told at once when the page marks itself idle (not at the next frame).
  await page.waitForFunction(() => !document.body.hasAttribute('aria-busy'),
    { polling: 'mutation', timeout: 600_000 });
  const elapsed = performance.now() - start;
  const problem = await failure();
  if (problem) throw new Error(`compress: ${problem}`);
  return elapsed;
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
  for (let run = 0; run < runs; ++run) {
    await openFresh();
    loadBest = Math.min(loadBest, await load(large, largeNames));
  }
  let compressBest = Infinity;
  for (let run = 0; run < runs; ++run) {
    await openFresh();
    await load(photos, photosNames);
    compressBest = Math.min(compressBest, await compress());
  }
  console.log(`load ${loadBest.toFixed(0)}`);
  console.log(`compress ${compressBest.toFixed(0)}`);
  console.log(`memory ${before} ${loaded} ${compressed}`);
} finally {
  await browser.close();
  await stopServer(server);
  fs.rmSync(work, { recursive: true, force: true });
}
