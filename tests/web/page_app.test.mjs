// The page as an app, in Debian's Chromium, headless: a new list, Save as…,
// the settings form's checks as a value is typed, the picture view (Fit,
// Ctrl+wheel, dragging, the pixel readout, the screen's pixel ratio), the
// keyboard help, the page opened as a file, and the page installed: its
// manifest, and a .dxg file handed to it through the launch queue, offline.
// Saved bytes are compared with pixmend-cli's for the same steps. Needs
// build-web/site/ (scripts/build_web.sh) and build/pixmend-cli
// (scripts/build.sh); each case has a time budget.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { buildWeb, root } from './node_core.mjs';
import {
  startServer, stopServer, startBrowser, startContextPage, openPage, waitIdle as waitIdleOf,
  openThroughInput as openIn,
} from './page_driver.mjs';

const cli = process.env.PIXMEND_CLI ?? path.join(root, 'build/pixmend-cli');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pixmend-page-app-'));
const downloads = path.join(work, 'downloads');
fs.mkdirSync(downloads);
const ships = path.join(root, 'samples/ships.dxg');

let server;
let address;
let browser;
let page;

before(async () => {
  ({ server, address } = await startServer());
  ({ browser, page } = await startBrowser(work, downloads));
  await openPage(page, address);
});

after(async () => {
  await browser?.close();
  await stopServer(server);
  fs.rmSync(work, { recursive: true, force: true });
});

// The file pixmend-cli saves after steps, run in a folder of its own that
// holds a copy of each of files.
function cliSaved(steps, files = []) {
  const dir = fs.mkdtempSync(path.join(work, 'cli-'));
  for (const file of files) fs.copyFileSync(file, path.join(dir, path.basename(file)));
  execFileSync(cli, ['-q', ...steps, 'save', 'out.dxg'], { cwd: dir });
  return fs.readFileSync(path.join(dir, 'out.dxg'));
}

const waitIdle = () => waitIdleOf(page);

async function shownNames() {
  return page.$$eval('#names li .name', (items) => items.map((item) => item.textContent));
}

async function message() {
  return page.$eval('#message', (box) => (box.hidden ? '' : box.querySelector('#message-text').textContent));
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

async function withKey(modifiers, key) {
  for (const modifier of modifiers) await page.keyboard.down(modifier);
  await page.keyboard.press(key);
  for (const modifier of [...modifiers].reverse()) await page.keyboard.up(modifier);
}

// The bytes of a file of the page's origin-private file system.
async function privateFile(name) {
  const base64 = await page.evaluate(async (file) => {
    const dir = await navigator.storage.getDirectory();
    const bytes = new Uint8Array(await (await (await dir.getFileHandle(file)).getFile()).arrayBuffer());
    let text = '';
    for (const byte of bytes) text += String.fromCharCode(byte);
    return btoa(text);
  }, name);
  return Buffer.from(base64, 'base64');
}

// Writes bytes into a file of the page's origin-private file system.
async function putPrivateFile(name, bytes) {
  await page.evaluate(async (file, base64) => {
    const dir = await navigator.storage.getDirectory();
    const writable = await (await dir.getFileHandle(file, { create: true })).createWritable();
    await writable.write(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
    await writable.close();
  }, name, bytes.toString('base64'));
}

// Runs steps on a page of its own (its own browser context and server).
// Runs steps on a page of its own with a server of its own: in a browser
// context of its own, or (installable) in the browser's own profile, where
// a page can be installed.
async function onPageOfItsOwn(steps, { beforeLoad, installable = false } = {}) {
  const main = page;
  const served = await startServer();
  let context = null;
  if (installable) {
    page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 800 });
  } else {
    ({ context, page } = await startContextPage(browser, downloads));
  }
  try {
    if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
    await openPage(page, served.address);
    await steps(served);
  } finally {
    if (context) await context.close();
    else await page.close();
    page = main;
    await stopServer(served.server);
  }
}

async function selectPicture(index) {
  await page.click(`#names li[data-index="${index}"]`);
  await page.waitForFunction((i) => document.querySelector('#setting-Name')?.value !== undefined &&
    document.querySelector('#names').getAttribute('aria-activedescendant') === `name-${i}`, {}, index);
  await waitIdle();
}

test('New list, then Add… and Save give the command line\'s add and save', { timeout: 60_000 }, async () => {
  const dir = fs.mkdtempSync(path.join(work, 'new-'));
  const png = path.join(dir, 'a.png');
  execFileSync(cli, ['-q', 'load', ships, 'select', '2', 'export', png]);
  const expected = cliSaved(['add', 'a.png'], [png]);
  const discarded = [];
  page.on('dialog', async (dialog) => {
    discarded.push(dialog.message());
    await dialog.accept();
  });
  // A list with a change not saved: New list asks first.
  await openIn(page, ships);
  await page.focus('#names');
  await page.keyboard.press('Delete');
  await waitIdle();
  await page.click('#new-list');
  await waitIdle();
  assert.deepEqual(discarded, ['Discard the changes to ships.dxg?']);
  assert.deepEqual(await shownNames(), []);
  assert.equal(await page.title(), 'untitled.dxg — Pixmend');
  assert.equal(await page.$eval('#undo', (button) => button.disabled), true);
  await (await page.$('#add-input')).uploadFile(png);
  await waitIdle();
  assert.deepEqual(await shownNames(), ['a']);
  assert.equal(await page.title(), 'untitled.dxg • — Pixmend');
  const saved = await download('untitled.dxg', () => withKey(['Control'], 's'));
  assert.ok(saved.equals(expected), 'New list, add, save: saved differently');
  // On a page just opened, Add… starts the list itself, as the command line does.
  await onPageOfItsOwn(async () => {
    await (await page.$('#add-input')).uploadFile(png);
    await waitIdle();
    assert.deepEqual(await shownNames(), ['a']);
    assert.ok((await download('untitled.dxg', () => page.click('#save'))).equals(expected));
  });
});

test('Save as… writes into the file the save picker gives, Save then writes there again; without a picker it downloads under the name typed', { timeout: 60_000 }, async () => {
  await openIn(page, ships);
  // The browser's picker, answered with a file of the page's own storage.
  await page.evaluate(() => {
    window.showSaveFilePicker = async ({ suggestedName }) => {
      window.suggested = suggestedName;
      const dir = await navigator.storage.getDirectory();
      return dir.getFileHandle('picked.dxg', { create: true });
    };
  });
  await page.focus('#names');
  await page.keyboard.press('F2');
  await page.waitForFunction(() => document.activeElement?.name === 'Name');
  await page.keyboard.type('first');
  await page.keyboard.press('Enter');
  await waitIdle();
  await withKey(['Control', 'Shift'], 's');
  await waitIdle();
  await page.waitForFunction(() => document.title === 'picked.dxg — Pixmend');
  assert.equal(await page.evaluate(() => window.suggested), 'ships.dxg');
  assert.ok((await privateFile('picked.dxg')).equals(cliSaved(['load', 'ships.dxg', 'select', '0', 'rename', 'first'], [ships])));
  await page.focus('#names');
  await page.keyboard.press('Delete');
  await waitIdle();
  await withKey(['Control'], 's');
  await waitIdle();
  await page.waitForFunction(() => document.title === 'picked.dxg — Pixmend');
  assert.ok((await privateFile('picked.dxg')).equals(
    cliSaved(['load', 'ships.dxg', 'select', '0', 'rename', 'first', 'remove'], [ships])));
  // A browser without the picker: the name is asked in the page, and the
  // list downloaded under it (the extension added when none is typed).
  await page.evaluate(() => {
    window.showSaveFilePicker = undefined;
  });
  const saved = await download('other.dxg', async () => {
    await page.click('#save-as');
    await page.waitForSelector('#save-as-dialog[open]');
    await page.$eval('#save-as-name', (field) => {
      field.value = '';
    });
    await page.type('#save-as-name', 'other');
    await page.keyboard.press('Enter');
  });
  assert.ok(saved.equals(await privateFile('picked.dxg')));
  assert.equal(await page.title(), 'other.dxg — Pixmend');
});

test('a setting shows what Check would find as it is typed; refused values and an empty name are not applied; the colour picker sets TransparentColor; edits and errors reach the log', { timeout: 60_000 }, async () => {
  await openIn(page, ships);
  await selectPicture(1);
  const finding = (name) => page.$eval(`#setting-${name}-finding`, (line) => line.textContent);
  // The command line's check of the same value.
  const cliFinding = (setting) => {
    let printed = '';
    try {
      execFileSync(cli, ['-q', 'load', ships, 'select', '1', 'set', setting, 'check'], { encoding: 'utf8' });
    } catch (error) {
      printed = error.stdout;
    }
    return printed.split('\n').find((line) => line.startsWith('1 "explosion": ')).slice('1 "explosion": '.length);
  };
  await page.click('#setting-PatternWidth', { clickCount: 3 });
  await page.keyboard.type('25');
  await page.waitForFunction(() => document.querySelector('#setting-PatternWidth-finding').textContent !== '');
  assert.equal(await finding('PatternWidth'), cliFinding('PatternWidth=25'));
  // Nothing is set while typing.
  assert.equal(await page.$eval('#undo', (button) => button.disabled), true);
  await page.keyboard.type('x');
  await page.waitForFunction(() => document.querySelector('#setting-PatternWidth-finding').classList.contains('refused'));
  assert.match(await finding('PatternWidth'), /25x/);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.querySelector('#setting-PatternWidth-finding').textContent === '');
  assert.equal(await page.$eval('#setting-PatternWidth', (field) => field.value), '24');

  // An empty name is refused: the name stays, no step is kept.
  await page.click('#setting-Name', { clickCount: 3 });
  await page.keyboard.press('Backspace');
  await page.waitForFunction(() => document.querySelector('#setting-Name-finding').textContent === 'empty name');
  await page.keyboard.press('Enter');
  await waitIdle();
  assert.equal(await page.$eval('#setting-Name', (field) => field.value), 'explosion');
  assert.match(await finding('Name'), /needs a name/);
  assert.equal((await shownNames())[1], 'explosion');
  assert.equal(await page.$eval('#undo', (button) => button.disabled), true);

  // The colour picker beside TransparentColor shows its colour, and what it
  // picks is set.
  assert.equal(await page.$eval('#setting-TransparentColor-picker', (picker) => picker.value), '#ff00ff');
  await page.$eval('#setting-TransparentColor-picker', (picker) => {
    picker.value = '#00ff00';
    picker.dispatchEvent(new Event('input', { bubbles: true }));
    picker.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await waitIdle();
  await page.waitForFunction(() => document.querySelector('#setting-TransparentColor')?.value === 'clLime');
  await page.waitForFunction(() => document.querySelector('#setting-TransparentColor-finding')?.textContent !== '');
  assert.equal(await finding('TransparentColor'), cliFinding('TransparentColor=#00FF00'));
  // The edit reaches the log, and so does an error.
  const log = () => page.$eval('#log', (lines) => lines.textContent.trimEnd().split('\n'));
  assert.equal((await log()).at(-1), 'Set TransparentColor');
  await page.click('#setting-SkipWidth', { clickCount: 3 });
  await page.keyboard.type('-1');
  await page.keyboard.press('Enter');
  await waitIdle();
  const shownError = await message();
  assert.notEqual(shownError, '');
  assert.ok((await log()).join('\n').endsWith(shownError), 'the error in the log');
  const saved = await download('ships.dxg', () => withKey(['Control'], 's'));
  assert.ok(saved.equals(cliSaved(['load', 'ships.dxg', 'select', '1', 'set', 'TransparentColor=#00FF00'], [ships])));
});

test('a file that cannot be opened leaves the list and its selection as they were', { timeout: 60_000 }, async () => {
  const truncated = path.join(work, 'truncated.dxg');
  fs.writeFileSync(truncated, fs.readFileSync(ships).subarray(0, 5000));
  await openIn(page, ships);
  await selectPicture(2);
  await openIn(page, truncated);
  assert.notEqual(await message(), '');
  assert.equal(await page.$eval('#names', (list) => list.getAttribute('aria-activedescendant')), 'name-2');
  await page.waitForFunction(() => document.querySelector('#setting-Name')?.value === 'stars');
});

// The index and colour pixmend-cli's BMP export of the picture gives the
// pixel at (x, y) (an 8- or 4-bit BMP, rows bottom-up).
function exportedPixel(index, x, y) {
  const file = path.join(work, `picture-${index}.bmp`);
  execFileSync(cli, ['-q', 'load', ships, 'select', String(index), 'export', file]);
  const bmp = fs.readFileSync(file);
  const width = bmp.readInt32LE(18);
  const height = bmp.readInt32LE(22);
  const bits = bmp.readUInt16LE(28);
  const stride = Math.ceil((width * bits) / 32) * 4;
  const row = bmp.readUInt32LE(10) + (height - 1 - y) * stride;
  const entry = bits === 8 ? bmp[row + x] : (bmp[row + (x >> 1)] >> (x & 1 ? 0 : 4)) & 0x0f;
  const at = 14 + bmp.readUInt32LE(14) + entry * 4;
  const hex = (v) => v.toString(16).padStart(2, '0').toUpperCase();
  return { entry, color: `#${hex(bmp[at + 2])}${hex(bmp[at + 1])}${hex(bmp[at])}` };
}

test('the view fits the picture, zooms with Ctrl+wheel about the pointer, pans by dragging, reads out the pixel under the pointer, and draws at the screen\'s pixel ratio', { timeout: 60_000 }, async () => {
  await page.setViewport({ width: 1280, height: 800, deviceScaleFactor: 2 });
  try {
    await openIn(page, ships);
    await selectPicture(2); // stars: 47×47, 4-bit
    const view = () => page.evaluate(() => {
      const frame = document.querySelector('#view-frame');
      const canvas = document.querySelector('#view');
      const sizer = document.querySelector('#view-sizer');
      return {
        zoom: Number(canvas.dataset.zoom), menu: document.querySelector('#zoom').value,
        frame: { width: frame.clientWidth, height: frame.clientHeight, left: frame.scrollLeft, top: frame.scrollTop },
        sizer: { width: sizer.offsetWidth, height: sizer.offsetHeight },
        canvas: { width: canvas.width, height: canvas.height, cssWidth: canvas.getBoundingClientRect().width },
        readout: document.querySelector('#pixel-readout').textContent,
      };
    });
    const settled = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    // Fit: the largest whole zoom that shows all 47 pixels in the frame's room.
    await page.select('#zoom', 'fit');
    await settled();
    let shown = await view();
    const maxHeight = await page.$eval('#view-frame', (frame) => parseFloat(getComputedStyle(frame).maxHeight));
    assert.equal(shown.zoom, Math.floor(Math.min(shown.frame.width, maxHeight) / 47));
    assert.equal(shown.sizer.width, 47 * shown.zoom);
    // Drawn at the screen's ratio: two device pixels to a CSS pixel.
    assert.equal(shown.canvas.width, Math.round(shown.canvas.cssWidth * 2));
    assert.ok(shown.canvas.width > 0);

    // The readout: position, colour-table index and colour of the pixel
    // under the pointer, as the command line's export holds it.
    const box = await (await page.$('#view-frame')).boundingBox();
    await page.select('#zoom', '4');
    await settled();
    await page.mouse.move(box.x + 1 + 10 * 4 + 2, box.y + 1 + 20 * 4 + 2);
    shown = await view();
    const pixel = exportedPixel(2, 10, 20);
    assert.match(shown.readout, new RegExp(`^10, 20  index ${pixel.entry}  ${pixel.color}`));

    // Ctrl+wheel zooms one step about the pointer: the pixel under it stays.
    await page.keyboard.down('Control');
    await page.mouse.wheel({ deltaY: -100 });
    await page.keyboard.up('Control');
    await settled();
    shown = await view();
    assert.equal(shown.zoom, 6);
    assert.equal(shown.menu, '6');
    assert.match(shown.readout, /^10, 20 /);

    // At 32× the picture is larger than the frame: dragging moves it.
    await page.select('#zoom', '32');
    await settled();
    await page.$eval('#view-frame', (frame) => frame.scrollTo(0, 0));
    await settled();
    const start = await view();
    await page.mouse.move(box.x + 200, box.y + 100);
    await page.mouse.down();
    await page.mouse.move(box.x + 150, box.y + 70, { steps: 4 });
    await page.mouse.up();
    await settled();
    const moved = await view();
    assert.deepEqual([moved.frame.left, moved.frame.top], [50, 30]);
    // The canvas covers the frame's visible part only, however large the picture.
    assert.ok(moved.canvas.width <= moved.frame.width * 2);
    // The zoom keys: 1 shows 1×, 0 fits.
    await page.focus('#view-frame');
    await page.keyboard.press('1');
    await settled();
    assert.equal((await view()).zoom, 1);
    await page.keyboard.press('0');
    await settled();
    assert.equal((await view()).menu, 'fit');
  } finally {
    await page.setViewport({ width: 1280, height: 800 });
    await page.select('#zoom', '2');
  }
});

test('? opens the keyboard help, which names the list\'s keys; typed into a setting it is text', { timeout: 60_000 }, async () => {
  await openIn(page, ships);
  await page.focus('#names');
  await page.keyboard.press('?');
  await page.waitForSelector('#help-dialog[open]');
  const help = await page.$eval('#help-dialog', (dialog) => dialog.textContent);
  for (const key of ['F2', 'Alt', 'Delete', 'Ctrl', 'Z', 'Y', 'wheel'])
    assert.ok(help.includes(key), `the help names ${key}`);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('#help-dialog').open);
  await page.click('#setting-Name', { clickCount: 3 });
  await page.keyboard.type('why?');
  assert.equal(await page.$eval('#help-dialog', (dialog) => dialog.open), false);
  await page.keyboard.press('Escape');
});

test('opened as a file, the page says what to run to serve it', { timeout: 60_000 }, async () => {
  const { context, page: own } = await startContextPage(browser, downloads);
  try {
    await own.goto(`file://${path.join(buildWeb, 'index.html')}`);
    await own.waitForSelector('#file-url-notice:not([hidden])', { timeout: 10_000 });
    const shown = await own.evaluate(() => ({
      notice: document.querySelector('#file-url-notice').innerText,
      toolbar: document.querySelector('.toolbar').getBoundingClientRect().height,
    }));
    assert.match(shown.notice, /scripts\/serve_web\.sh/);
    assert.equal(shown.toolbar, 0);
  } finally {
    await context.close();
  }
});

test('build-web/pixmend-page.zip holds the served folder, file for file', { timeout: 60_000 }, () => {
  const zip = path.join(path.dirname(buildWeb), 'pixmend-page.zip');
  const listed = JSON.parse(execFileSync('python3', ['-c', `
import json, sys, zipfile, base64
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps({i.filename: base64.b64encode(z.read(i)).decode() for i in z.infolist() if not i.is_dir()}))
`, zip], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 }));
  const site = new Map();
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else site.set(path.relative(path.dirname(buildWeb), full), fs.readFileSync(full));
    }
  };
  walk(buildWeb);
  assert.deepEqual(Object.keys(listed).sort(), [...site.keys()].sort());
  for (const [name, bytes] of site) assert.ok(bytes.equals(Buffer.from(listed[name], 'base64')), name);
});

test('the page installs as an app that opens .dxg files: one from the launch queue opens with the server stopped, and Save writes back to it', { timeout: 90_000 }, async () => {
  // The consumer the page gives the launch queue, kept for the test to call
  // as the browser does when the desktop opens a file with the app.
  const keepConsumer = () => {
    Object.defineProperty(window, 'launchQueue', {
      value: { setConsumer: (consumer) => (window.launchConsumer = consumer) },
    });
  };
  await onPageOfItsOwn(async ({ server: own }) => {
    const session = await page.createCDPSession();
    const { errors, data } = await session.send('Page.getAppManifest');
    assert.deepEqual(errors, []);
    const manifest = JSON.parse(data);
    assert.deepEqual(manifest.file_handlers.map((handler) => handler.accept),
      [{ 'application/x-pixmend-dxg': ['.dxg'] }]);
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);

    await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
    await putPrivateFile('launched.dxg', fs.readFileSync(ships));
    await stopServer(own);
    await page.reload();
    await page.waitForSelector('body[data-ready]', { timeout: 20_000 });
    await page.waitForFunction(() => typeof window.launchConsumer === 'function');
    await page.evaluate(async () => {
      const dir = await navigator.storage.getDirectory();
      window.launchConsumer({ files: [await dir.getFileHandle('launched.dxg')] });
    });
    await page.waitForSelector('#names[data-count="5"]', { timeout: 20_000 });
    await waitIdle();
    assert.equal(await page.title(), 'launched.dxg — Pixmend');
    await page.focus('#names');
    await page.keyboard.press('Delete');
    await waitIdle();
    await withKey(['Control'], 's');
    await waitIdle();
    await page.waitForFunction(() => document.title === 'launched.dxg — Pixmend');
    assert.ok((await privateFile('launched.dxg')).equals(cliSaved(['load', 'ships.dxg', 'select', '0', 'remove'], [ships])));
  }, { beforeLoad: keepConsumer, installable: true });
});
