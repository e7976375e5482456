// The page in Debian's Chromium, headless, driven by puppeteer-core: a person's
// steps by file input, drop and keyboard, and the downloaded bytes against
// pixmend-cli's for the same steps. Needs build-web/site/ (scripts/build_web.sh)
// and build/pixmend-cli (scripts/build.sh). Each case has a time budget;
// scripts/test.sh bounds the whole run.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomFillSync } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { root } from './node_core.mjs';
import {
  startServer, stopServer, startBrowser, startContextPage, openPage, waitIdle as waitIdleOf,
  openThroughInput as openIn,
} from './page_driver.mjs';

const cli = process.env.PIXMEND_CLI ?? path.join(root, 'build/pixmend-cli');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pixmend-page-'));
const downloads = path.join(work, 'downloads');
fs.mkdirSync(downloads);

let server;
let address;
let browser;
let page;
const requestsAfterLoad = [];
let loaded = false;

before(async () => {
  ({ server, address } = await startServer());
  ({ browser, page } = await startBrowser(work, downloads));
  page.on('request', (request) => {
    if (loaded && !request.url().startsWith('blob:') && !request.url().startsWith('data:'))
      requestsAfterLoad.push(request.url());
  });
  await openPage(page, address);
  loaded = true;
});

after(async () => {
  await browser?.close();
  await stopServer(server);
  fs.rmSync(work, { recursive: true, force: true });
});

// The command line's output file for the steps, from a copy of list.
function cliOutput(list, steps, options = []) {
  const dir = fs.mkdtempSync(path.join(work, 'cli-'));
  fs.copyFileSync(list, path.join(dir, path.basename(list)));
  execFileSync(cli, ['-q', ...options, 'load', path.basename(list), ...steps, 'save', 'out.dxg'], { cwd: dir });
  return fs.readFileSync(path.join(dir, 'out.dxg'));
}

async function openThroughInput(file) {
  await openIn(page, file);
}

async function waitIdle() {
  await waitIdleOf(page);
}

// F2 on the list goes to the Name field once the picture's form is there.
async function pressF2() {
  await page.keyboard.press('F2');
  await page.waitForFunction(() => document.activeElement?.name === 'Name');
}

// Enter in a setting applies it and gives the focus back to the list.
async function backInTheList() {
  await page.waitForFunction(() => document.activeElement?.id === 'names');
  await waitIdle();
}

// Renames the selected picture as a keyboard user does: F2, the name, Enter.
async function renameByKeyboard(name) {
  await pressF2();
  await page.keyboard.type(name);
  await page.keyboard.press('Enter');
  await backInTheList();
}

async function shownNames() {
  return page.$$eval('#names li .name', (items) => items.map((item) => item.textContent));
}

// The bytes of the download named name that act starts.
async function download(name, act) {
  const target = path.join(downloads, name);
  fs.rmSync(target, { force: true });
  await act();
  await waitIdle();
  for (let tries = 0; tries < 200; ++tries) {
    if (fs.existsSync(target) && !fs.existsSync(`${target}.crdownload`)) return fs.readFileSync(target);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`no download of ${name}`);
}

// Save (Ctrl+S), then the downloaded file's bytes.
async function saveDownload(name) {
  return download(name, async () => {
    await page.keyboard.down('Control');
    await page.keyboard.press('s');
    await page.keyboard.up('Control');
  });
}

async function message() {
  return page.$eval('#message', (box) => (box.hidden ? '' : box.querySelector('#message-text').textContent));
}

const ships = path.join(root, 'samples/ships.dxg');

test('the sample opens through the file input and its names are shown', { timeout: 60_000 }, async () => {
  await openThroughInput(ships);
  const expected = execFileSync(cli, ['-q', 'load', ships, 'names'], { encoding: 'utf8' }).trim().split('\n');
  assert.deepEqual(await shownNames(), expected);
  assert.equal(await message(), '');
});

test('rename then Undo, replace from an edited PNG, Compress and Save give the command line\'s bytes', { timeout: 60_000 }, async () => {
  await openThroughInput(ships);
  // The edited picture: picture 2 of the sample, dumped as PNG.
  const dumpDir = fs.mkdtempSync(path.join(work, 'dump-'));
  execFileSync(cli, ['-q', 'load', ships, 'dump', path.join(dumpDir, 'ships.png')]);
  const edited = path.join(dumpDir, 'edited.png');
  fs.copyFileSync(path.join(dumpDir, 'ships.0002.png'), edited);

  await page.focus('#names');
  await renameByKeyboard('renamed');
  assert.equal((await shownNames())[0], 'renamed');
  await page.keyboard.down('Control');
  await page.keyboard.press('z');
  await page.keyboard.up('Control');
  await waitIdle();
  assert.equal((await shownNames())[0], 'ship');

  const replace = await page.$('#replace-input');
  await replace.uploadFile(edited);
  await waitIdle();
  await page.click('#compress');
  await waitIdle();
  assert.equal(await message(), '');
  const saved = await saveDownload('ships.dxg');
  assert.ok(saved.equals(cliOutput(ships, ['select', '0', 'replace', edited, 'compress'])));
});

test('every list of tests/data loads and saves back as the command line saves it', { timeout: 60_000 }, async () => {
  const data = path.join(root, 'tests/data');
  for (const name of fs.readdirSync(data).filter((file) => file.endsWith('.dxg'))) {
    await openThroughInput(path.join(data, name));
    assert.equal(await message(), '', name);
    const saved = await saveDownload(name);
    assert.ok(saved.equals(cliOutput(path.join(data, name), [])), `${name} saved differently`);
  }
});

test('a truncated file shows the command line\'s load error, sentence first under the user\'s name, and the page goes on', { timeout: 60_000 }, async () => {
  const truncated = path.join(work, 'truncated.dxg');
  fs.writeFileSync(truncated, fs.readFileSync(ships).subarray(0, 5000));
  let printed = '';
  try {
    execFileSync(cli, ['load', truncated], { stdio: 'pipe', cwd: work });
  } catch (error) {
    printed = String(error.stderr);
  }
  const lines = printed.trim().split('\n').map((line) => line.replace(/^pixmend-cli: /, ''));
  assert.equal(lines.length, 2);
  await openThroughInput(truncated);
  // The page names the file as the user knows it; the advice comes first
  // (under the error box's full-stop rule), the inner error after it.
  const advice = lines[1].replace(truncated, 'truncated.dxg');
  const sentence = advice.charCodeAt(advice.length - 1) > 0x2e ? `${advice}.` : advice;
  assert.equal(await message(), `${sentence}\n${lines[0]}`);
  // The box closes with Escape, and with its button.
  await page.keyboard.press('Escape');
  assert.equal(await message(), '');
  await openThroughInput(truncated);
  await page.click('#message-close');
  assert.equal(await message(), '');
  // A good file still opens afterwards.
  await openThroughInput(ships);
  assert.equal((await shownNames()).length, 5);
});

test('keyboard only: Tab to the names, F2 renames, Delete removes, Ctrl+Z takes it back', { timeout: 60_000 }, async () => {
  await openThroughInput(ships);
  await page.focus('#open-label');
  // Tab along the toolbar and the list's neighbours until the names list
  // has the focus.
  for (let tabs = 0; tabs < 30; ++tabs) {
    if (await page.evaluate(() => document.activeElement?.id === 'names')) break;
    await page.keyboard.press('Tab');
  }
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'names');
  await page.keyboard.press('ArrowDown');
  await renameByKeyboard('X');
  assert.equal((await shownNames())[1], 'X');
  await page.focus('#names');
  await page.keyboard.press('Delete');
  await waitIdle();
  assert.deepEqual(await shownNames(), ['ship', 'stars', 'title', 'cursor']);
  await page.keyboard.down('Control');
  await page.keyboard.press('z');
  await page.keyboard.up('Control');
  await waitIdle();
  assert.equal((await shownNames())[1], 'X');
  // Enter on the Open button's label asks for the file chooser (held back
  // here: a headless browser shows none).
  await page.evaluate(() => {
    window.chooserAsked = false;
    document.getElementById('open-input').addEventListener('click', (event) => {
      window.chooserAsked = true;
      event.preventDefault();
    }, { once: true });
  });
  await page.focus('#open-label');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => window.chooserAsked), true);
});

// Every file under folder, by name.
function filesIn(folder) {
  return new Map(fs.readdirSync(folder).sort().map((name) => [name, fs.readFileSync(path.join(folder, name))]));
}

function sameFiles(shown, expected, what) {
  assert.deepEqual([...shown.keys()], [...expected.keys()], `${what}: file names`);
  for (const [name, bytes] of expected) assert.ok(bytes.equals(shown.get(name)), `${what}: ${name} differs`);
}

// The command line's dump of list as KIND files, in a folder of its own.
function cliDump(list, kind, steps = []) {
  const dir = fs.mkdtempSync(path.join(work, 'cli-dump-'));
  execFileSync(cli, ['-q', 'load', list, ...steps, 'dump', path.join(dir, `${path.basename(list, '.dxg')}.${kind}`)]);
  return dir;
}

function unzip(zip) {
  const dir = fs.mkdtempSync(path.join(work, 'unzipped-'));
  const file = path.join(dir, 'dump.zip');
  fs.writeFileSync(file, zip);
  execFileSync('python3', ['-c', 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])',
    file, path.join(dir, 'files')]);
  return filesIn(path.join(dir, 'files'));
}

// Files dropped on the page, as a file manager drops them.
async function dropFiles(files) {
  const sent = files.map((file) => ({ name: path.basename(file), base64: fs.readFileSync(file).toString('base64') }));
  await page.evaluate((entries) => {
    const transfer = new DataTransfer();
    for (const { name, base64 } of entries)
      transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, sent);
  await page.waitForFunction(() => document.body.hasAttribute('aria-busy'), { timeout: 5000 }).catch(() => {});
  await waitIdle();
}

// An edited dump of the sample, as a paint program gives it back: picture 2
// with a few pixels painted over (its BMP's last bytes), picture 1 saved as
// 24 bits (the sample holds it at 8 bits, as its BMP dump does).
function editedBmpDump() {
  const dir = cliDump(ships, 'bmp');
  const stars = path.join(dir, 'ships.0002.bmp');
  const bytes = fs.readFileSync(stars);
  for (let i = bytes.length - 8; i < bytes.length; ++i) bytes[i] ^= 0x11;
  fs.writeFileSync(stars, bytes);
  execFileSync('convert', [path.join(dir, 'ships.0001.bmp'), '-type', 'TrueColor', `BMP3:${path.join(dir, 'ships.0001.bmp')}`]);
  return dir;
}

test('Dump as zip holds the command line\'s PNG and BMP dumps', { timeout: 60_000 }, async () => {
  await openThroughInput(ships);
  for (const kind of ['png', 'bmp']) {
    await page.select('#dump-kind', kind);
    const zip = await download('ships.zip', () => page.click('#dump-zip'));
    sameFiles(unzip(zip), filesIn(cliDump(ships, kind)), `${kind} dump`);
  }
});

test('unDump from picked BMP files and from dropped PNG files gives the command line\'s bytes', { timeout: 60_000 }, async () => {
  const bmps = editedBmpDump();
  // PNGs of the same edits, as the command line exports them.
  const pngs = cliDump(ships, 'png', ['undump', path.join(bmps, 'ships.0000.bmp')]);
  const cases = [
    { what: 'picked BMPs', folder: bmps, give: async (files) => (await page.$('#undump-input')).uploadFile(...files) },
    { what: 'dropped PNGs', folder: pngs, give: dropFiles },
  ];
  for (const { what, folder, give } of cases) {
    await openThroughInput(ships);
    const files = fs.readdirSync(folder).sort().map((name) => path.join(folder, name));
    await give(files);
    await waitIdle();
    assert.equal(await message(), '', what);
    const saved = await saveDownload('ships.dxg');
    const expected = cliOutput(ships, ['undump', files[0]]);
    assert.ok(!expected.equals(cliOutput(ships, [])), `${what}: the edits change the list`);
    assert.ok(saved.equals(expected), `${what}: saved differently`);
  }
});

test('Compress with and without 8-bit after unDump of a 24-bit edit gives the command line\'s bytes', { timeout: 60_000 }, async () => {
  const bmps = editedBmpDump();
  const files = fs.readdirSync(bmps).sort().map((name) => path.join(bmps, name));
  const expected = {
    false: cliOutput(ships, ['undump', files[0], 'compress']),
    true: cliOutput(ships, ['undump', files[0], 'compress'], ['--convert-8bit']),
  };
  // The case shows the option's work only if the two differ.
  assert.ok(!expected.false.equals(expected.true));
  for (const convert of [false, true]) {
    await openThroughInput(ships);
    await (await page.$('#undump-input')).uploadFile(...files);
    await waitIdle();
    if (await page.$eval('#convert-8bit', (box) => box.checked) !== convert) await page.click('#convert-8bit');
    await page.click('#compress');
    await waitIdle();
    assert.equal(await message(), '');
    const saved = await saveDownload('ships.dxg');
    assert.ok(saved.equals(expected[convert]), `8-bit ${convert}: saved differently`);
  }
});

// Runs steps on a fresh page of its own context, served by server (a
// command printing its address; scripts/serve_web.sh when not given); the
// helpers above act on that page meanwhile.
async function onPageOfItsOwn(serverCommand, steps) {
  const main = page;
  const served = await startServer(serverCommand);
  const { context, page: own } = await startContextPage(browser, downloads);
  page = own;
  try {
    await openPage(page, served.address);
    await steps(served);
  } finally {
    page = main;
    await context.close();
    await stopServer(served.server);
  }
}

// A BMP of side x side 8-bit pixels of noise, which PNG coding cannot
// shrink: a dump of many takes long enough to be cancelled.
function noiseBmp(file, side) {
  const palette = 256 * 4;
  const bytes = Buffer.alloc(54 + palette + side * side);
  bytes.write('BM', 0, 'latin1');
  bytes.writeUInt32LE(bytes.length, 2);
  bytes.writeUInt32LE(54 + palette, 10);
  bytes.writeUInt32LE(40, 14);
  bytes.writeInt32LE(side, 18);
  bytes.writeInt32LE(side, 22);
  bytes.writeUInt16LE(1, 26);
  bytes.writeUInt16LE(8, 28);
  bytes.writeUInt32LE(side * side, 34);
  for (let c = 0; c < 256; ++c) bytes.fill(c, 54 + c * 4, 54 + c * 4 + 3);
  let seed = 38;
  for (let i = 54 + palette; i < bytes.length; ++i) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    bytes[i] = seed >>> 24;
  }
  fs.writeFileSync(file, bytes);
}

test('Cancel stops a Dump and keeps the document with its Undo, on an isolated page and on a plain static server', { timeout: 180_000 }, async () => {
  const dir = fs.mkdtempSync(path.join(work, 'large-'));
  const noise = path.join(dir, 'noise.bmp');
  noiseBmp(noise, 1024);
  const large = path.join(dir, 'large.dxg');
  execFileSync(cli, ['-q', ...Array(64).fill(['add', noise]).flat(), 'save', large]);
  const expected = cliOutput(large, ['select', '0', 'rename', 'kept']);
  const servers = [
    { isolated: true }, // scripts/serve_web.sh: Cancel through shared memory
    { isolated: false, command: ['python3', '-u', '-m', 'http.server', '--bind', '127.0.0.1',
      '--directory', path.join(root, 'build-web/site'), '0'] },
  ];
  for (const { isolated, command } of servers) {
    await onPageOfItsOwn(command, async () => {
      assert.equal(await page.evaluate(() => self.crossOriginIsolated), isolated);
      await openThroughInput(large);
      await page.focus('#names');
      await renameByKeyboard('kept');
      fs.rmSync(path.join(downloads, 'large.zip'), { force: true });
      await page.click('#dump-zip');
      // The progress dialog comes up once the dump has run a moment.
      await page.waitForFunction(() => document.querySelector('#progress').open, { timeout: 10_000 });
      await page.click('#cancel');
      await waitIdle();
      assert.equal(await message(), 'Cancelled.', `isolated ${isolated}`);
      assert.equal(fs.existsSync(path.join(downloads, 'large.zip')), false);
      assert.equal((await shownNames())[0], 'kept');
      assert.equal(await page.$eval('#undo', (button) => button.disabled), false);
      // Cancel as soon as a Load of the list has started (before the dialog
      // is up): the list open before stays, with its history. The click
      // comes from the page itself the moment the Load marks the page busy,
      // so it neither comes before the file input's change nor after the
      // Load has ended, however loaded the machine.
      await page.evaluate(() => {
        window.loadCancelled = new Promise((resolve) => {
          const observer = new MutationObserver(() => {
            if (!document.body.hasAttribute('aria-busy')) return;
            observer.disconnect();
            document.querySelector('#cancel').click();
            resolve(document.querySelector('#progress-task').textContent);
          });
          observer.observe(document.body, { attributes: true, attributeFilter: ['aria-busy'] });
        });
      });
      await (await page.$('#open-input')).uploadFile(large);
      assert.equal(await page.evaluate(() => window.loadCancelled), 'Cancelling…');
      await waitIdle();
      assert.equal(await message(), 'Cancelled.');
      if (isolated)
        assert.match(await page.$eval('#log', (log) => log.textContent), /Cancelled after \d+ pictures/);
      assert.equal((await shownNames())[0], 'kept');
      const saved = await saveDownload('large.dxg');
      assert.ok(saved.equals(expected), `isolated ${isolated}: saved differently`);
      // The history came through: Undo takes the rename back.
      await page.click('#undo');
      await waitIdle();
      assert.equal((await shownNames())[0], 'noise');
      if (isolated) return;
      // The file changed on the disc since it was opened: it cannot be
      // opened again, so Cancel lets the dump run to its end and the
      // document stays.
      fs.appendFileSync(large, Buffer.alloc(1));
      const zip = await download('large.zip', async () => {
        await page.click('#dump-zip');
        await page.waitForFunction(() => document.querySelector('#progress').open, { timeout: 10_000 });
        await page.click('#cancel');
      });
      assert.ok(zip.length > 0);
      assert.match(await page.$eval('#log', (log) => log.textContent), /Cancel could not open the list again/);
      assert.equal(await page.$eval('#names', (list) => list.dataset.count), '64');
    });
  }
});

test('a fault of the core in a command starts it again with the document as it was, Undo and all', { timeout: 60_000 }, async () => {
  const expected = cliOutput(ships, ['select', '0', 'rename', 'kept']);
  await onPageOfItsOwn(undefined, async () => {
    await openThroughInput(ships);
    await page.focus('#names');
    await renameByKeyboard('kept');
    // The worker traps in the middle of the next command, as WebAssembly
    // does on a fault: here when the core reports the command's start.
    const [worker] = page.workers();
    await worker.evaluate(() => {
      const post = self.postMessage.bind(self);
      self.postMessage = (message, transfer) => {
        if (message?.progress?.what === 'started') throw new WebAssembly.RuntimeError('injected fault');
        return post(message, transfer);
      };
    });
    await page.click('#compress');
    await waitIdle();
    assert.match(await message(), /injected fault\n.*the document is as it was before the command/);
    assert.equal((await shownNames())[0], 'kept');
    assert.ok((await saveDownload('ships.dxg')).equals(expected));
    await page.click('#undo');
    await waitIdle();
    assert.equal((await shownNames())[0], 'ship');
    // The new worker runs the command.
    await page.click('#compress');
    await waitIdle();
    assert.equal(await message(), '');
  });
});

test('after the first visit the page opens and works with the server stopped', { timeout: 60_000 }, async () => {
  await onPageOfItsOwn(undefined, async ({ server }) => {
    // The service worker has kept the page's files once it is active.
    await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
    await stopServer(server);
    await page.reload();
    await page.waitForSelector('body[data-ready]', { timeout: 20_000 });
    // (The button fetches the sample before the page marks itself busy.)
    await page.click('#open-sample');
    await page.waitForSelector('#names[data-count="5"]', { timeout: 20_000 });
    await waitIdle();
    assert.deepEqual(await shownNames(), ['ship', 'explosion', 'stars', 'title', 'cursor']);
    // Served by the service worker, the page is cross-origin isolated.
    assert.equal(await page.evaluate(() => self.crossOriginIsolated), true);
  });
});

test('the tab\'s title names the file and marks unsaved changes, and leaving them asks first until Save', { timeout: 60_000 }, async () => {
  await onPageOfItsOwn(undefined, async () => {
    const dialogs = [];
    page.on('dialog', async (dialog) => {
      dialogs.push(dialog.type());
      // Stay on the page.
      await dialog.dismiss();
    });
    // Reloads the page as the user does, and answers whether it asked first.
    const leave = async () => {
      const before = dialogs.length;
      const gone = page.waitForNavigation({ timeout: 3_000 }).then(() => true, () => false);
      await page.evaluate(() => setTimeout(() => location.reload()));
      const reloaded = await gone;
      if (reloaded) await page.waitForSelector('body[data-ready]');
      return { asked: dialogs.slice(before), reloaded };
    };
    assert.equal(await page.title(), 'Pixmend');
    await openThroughInput(ships);
    assert.equal(await page.title(), 'ships.dxg — Pixmend');
    await page.focus('#names');
    await renameByKeyboard('kept');
    assert.equal(await page.title(), 'ships.dxg • — Pixmend');
    assert.deepEqual(await leave(), { asked: ['beforeunload'], reloaded: false });
    assert.equal((await shownNames())[0], 'kept');
    await saveDownload('ships.dxg');
    assert.equal(await page.title(), 'ships.dxg — Pixmend');
    assert.deepEqual(await leave(), { asked: [], reloaded: true });
    assert.equal(await page.title(), 'Pixmend');
  });
});

test('at 360, 768 and 1280 px the names, the picture and the settings are all there, side by side or stacked', { timeout: 60_000 }, async () => {
  // The screenshots stay where PIXMEND_PAGE_SHOTS says, to be looked at.
  const shots = process.env.PIXMEND_PAGE_SHOTS ?? path.join(work, 'shots');
  fs.mkdirSync(shots, { recursive: true });
  await onPageOfItsOwn(undefined, async () => {
    await openThroughInput(ships);
    for (const { width, height, columns } of [
      { width: 360, height: 740, columns: 1 }, { width: 768, height: 1000, columns: 2 },
      { width: 1280, height: 800, columns: 3 }]) {
      await page.setViewport({ width, height });
      await page.screenshot({ path: path.join(shots, `page-${width}.png`), fullPage: true });
      const layout = await page.evaluate(() => {
        const box = (selector) => {
          const { left, top, right, bottom, width } = document.querySelector(selector).getBoundingClientRect();
          return { left, top, right, bottom, width };
        };
        const cell = document.querySelector('.view-panel');
        const padding = parseFloat(getComputedStyle(cell).paddingLeft) + parseFloat(getComputedStyle(cell).paddingRight);
        return {
          panels: ['.names-panel', '.view-panel', '.settings-panel'].map(box),
          names: box('#names'), frame: box('.canvas-frame'), picture: box('#view'), settings: box('#settings'),
          cellWidth: cell.clientWidth - padding, pageWidth: document.documentElement.scrollWidth,
        };
      });
      const at = `at ${width} px`;
      assert.ok(layout.pageWidth <= width, `${at} the page is ${layout.pageWidth} px wide`);
      for (const [name, shown] of Object.entries({ names: layout.names, picture: layout.frame, settings: layout.settings })) {
        assert.ok(shown.left >= 0 && shown.right <= width, `${at} the ${name} stick out: ${JSON.stringify(shown)}`);
        assert.ok(shown.width >= 200, `${at} the ${name} are ${shown.width} px wide`);
      }
      // The picture's frame fills its cell, and the picture at 2× is whole in it.
      assert.equal(Math.round(layout.frame.width), Math.round(layout.cellWidth), at);
      assert.ok(layout.picture.width > 0 && layout.picture.right <= layout.frame.right, at);
      // The panels do not overlap, and stand in as many columns as the width allows.
      const [a, b, c] = layout.panels;
      for (const [one, other] of [[a, b], [a, c], [b, c]]) {
        const apart = one.right <= other.left + 1 || other.right <= one.left + 1 ||
          one.bottom <= other.top + 1 || other.bottom <= one.top + 1;
        assert.ok(apart, `${at} panels overlap: ${JSON.stringify([one, other])}`);
      }
      assert.equal(new Set(layout.panels.map((panel) => Math.round(panel.left))).size, columns, at);
    }
    // A picture wider than the window scrolls in its frame (over a box as
    // large as the zoomed picture); the page keeps its width.
    await page.setViewport({ width: 360, height: 740 });
    await page.select('#zoom', '16');
    assert.deepEqual(await page.evaluate(() => [document.querySelector('#view-sizer').getBoundingClientRect().width > 360,
      document.querySelector('.canvas-frame').getBoundingClientRect().right <= 360,
      document.documentElement.scrollWidth <= 360]), [true, true, true]);
  });
});

// A server on another origin that answers anybody (CORS), counting the
// requests that reach it.
async function startOtherOrigin() {
  const other = { reached: 0 };
  other.server = http.createServer((request, response) => {
    ++other.reached;
    response.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Cross-Origin-Resource-Policy': 'cross-origin' });
    response.end('reached');
  });
  await new Promise((resolve) => other.server.listen(0, '127.0.0.1', resolve));
  other.url = `http://127.0.0.1:${other.server.address().port}/`;
  return other;
}

// What a fetch of url from the page and from its worker comes to.
async function fetchesTo(url) {
  const attempt = (target) => fetch(target).then((answer) => answer.text(), () => 'refused');
  const [worker] = page.workers();
  return { page: await page.evaluate(attempt, url), worker: await worker.evaluate(attempt, url) };
}

test('the page and the worker that reads the files cannot reach another origin', { timeout: 90_000 }, async () => {
  const other = await startOtherOrigin();
  try {
    // scripts/serve_web.sh sends the policies.
    await onPageOfItsOwn(undefined, async () => {
      assert.deepEqual(await fetchesTo(other.url), { page: 'refused', worker: 'refused' });
    });
    assert.equal(other.reached, 0);
    // A server that sends none: on the first visit only the page's <meta>
    // tag holds, and it does not reach the worker (which shows that the
    // fetch would get through); once the service worker serves the page's
    // files, it sets the policies.
    const plain = ['python3', '-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory',
      path.join(root, 'build-web/site'), '0'];
    await onPageOfItsOwn(plain, async () => {
      assert.deepEqual(await fetchesTo(other.url), { page: 'refused', worker: 'reached' });
      other.reached = 0;
      await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
      await page.reload();
      await page.waitForSelector('body[data-ready]');
      assert.equal(await page.evaluate(() => navigator.serviceWorker.controller !== null), true);
      assert.deepEqual(await fetchesTo(other.url), { page: 'refused', worker: 'refused' });
      // The worker, held so, still fetched its core: the sample opens.
      await page.click('#open-sample');
      await page.waitForSelector('#names[data-count="5"]', { timeout: 20_000 });
    });
    assert.equal(other.reached, 0);
  } finally {
    other.server.close();
  }
});

test('a picture opened as a list points to Add…, and a large file that is no list is refused from its first bytes', { timeout: 60_000 }, async (t) => {
  const dir = fs.mkdtempSync(path.join(work, 'foreign-'));
  await openThroughInput(ships);
  await page.focus('#names');
  await page.keyboard.press('ArrowDown');
  await waitIdle();
  const png = path.join(dir, 'ship.png');
  execFileSync(cli, ['-q', 'load', ships, 'select', '0', 'export', png]);
  const bmp = path.join(dir, 'ship.bmp');
  execFileSync(cli, ['-q', 'load', ships, 'select', '0', 'export', bmp]);
  for (const [picture, renamed] of [[png, 'renamed.dxg'], [bmp, 'old.dxg']]) {
    fs.copyFileSync(picture, path.join(dir, renamed));
    await openThroughInput(path.join(dir, renamed));
    assert.equal(await message(), `${renamed} is a picture: use Add… or Replace… to put it into a list.`);
    // The list open before stays.
    assert.equal((await shownNames()).length, 5, renamed);
  }
  // 50 MB of noise (its first byte not a list's): refused as the command
  // line refuses it, and without being read whole.
  const noise = path.join(dir, 'noise.dxg');
  const bytes = randomFillSync(Buffer.alloc(50 * 1024 * 1024));
  bytes[0] = 0;
  fs.writeFileSync(noise, bytes);
  let printed = '';
  try {
    execFileSync(cli, ['load', noise], { stdio: 'pipe', cwd: dir });
  } catch (error) {
    printed = String(error.stderr);
  }
  const [inner, advice] = printed.trim().split('\n').map((line) => line.replace(/^pixmend-cli: /, ''));
  // The time from the file input's change to the message, taken in the page.
  await page.evaluate(() => {
    window.refusal = new Promise((resolve) => {
      let chosen = 0;
      document.querySelector('#open-input').addEventListener('change', () => (chosen = performance.now()),
        { once: true, capture: true });
      const box = document.querySelector('#message');
      box.hidden = true;
      const observer = new MutationObserver(() => {
        if (box.hidden) return;
        observer.disconnect();
        resolve(performance.now() - chosen);
      });
      observer.observe(box, { attributes: true, attributeFilter: ['hidden'] });
    });
  });
  await openThroughInput(noise);
  const took = await page.evaluate(() => window.refusal);
  assert.equal(await message(), `${advice.replace(noise, 'noise.dxg')}\n${inner}`);
  // A loaded machine is given room; an idle one the full bound.
  const bound = os.loadavg()[0] > os.cpus().length ? 400 : 100;
  t.diagnostic(`50 MB file refused ${took.toFixed(1)} ms after it was chosen`);
  assert.ok(took < bound, `refused after ${took.toFixed(0)} ms`);
  assert.equal((await shownNames()).length, 5);
});

test('the page asks the network for nothing once loaded', () => {
  assert.deepEqual(requestsAfterLoad.filter((url) => !url.endsWith('/sample.js')), []);
});
