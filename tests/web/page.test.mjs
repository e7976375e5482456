// The page in Debian's Chromium, headless, driven by puppeteer-core: a person's
// steps by file input and keyboard, and the downloaded bytes against
// pixmend-cli's for the same steps. Needs build-web/ (scripts/build_web.sh)
// and build/pixmend-cli (scripts/build.sh).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { root } from './node_core.mjs';
import {
  startServer, stopServer, startBrowser, openPage, waitIdle as waitIdleOf, openThroughInput as openIn,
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

// Enter in a setting applies it and gives the focus back to the list.
async function backInTheList() {
  await page.waitForFunction(() => document.activeElement?.id === 'names');
  await waitIdle();
}

async function shownNames() {
  return page.$$eval('#names li .name', (items) => items.map((item) => item.textContent));
}

// Save, then the downloaded file's bytes.
async function saveDownload(name) {
  const target = path.join(downloads, name);
  fs.rmSync(target, { force: true });
  await page.keyboard.down('Control');
  await page.keyboard.press('s');
  await page.keyboard.up('Control');
  await waitIdle();
  for (let tries = 0; tries < 200; ++tries) {
    if (fs.existsSync(target) && !fs.existsSync(`${target}.crdownload`)) return fs.readFileSync(target);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`no download of ${name}`);
}

async function message() {
  return page.$eval('#message', (box) => (box.hidden ? '' : box.textContent));
}

const ships = path.join(root, 'samples/ships.dxg');

test('the sample opens through the file input and its names are shown', async () => {
  await openThroughInput(ships);
  const expected = execFileSync(cli, ['-q', 'load', ships, 'names'], { encoding: 'utf8' }).trim().split('\n');
  assert.deepEqual(await shownNames(), expected);
  assert.equal(await message(), '');
});

test('rename then Undo, replace from an edited PNG, Compress and Save give the command line\'s bytes', async () => {
  await openThroughInput(ships);
  // The edited picture: picture 2 of the sample, dumped as PNG.
  const dumpDir = fs.mkdtempSync(path.join(work, 'dump-'));
  execFileSync(cli, ['-q', 'load', ships, 'dump', path.join(dumpDir, 'ships.png')]);
  const edited = path.join(dumpDir, 'edited.png');
  fs.copyFileSync(path.join(dumpDir, 'ships.0002.png'), edited);

  await page.focus('#names');
  await page.keyboard.press('F2');
  await page.keyboard.type('renamed');
  await page.keyboard.press('Enter');
  await backInTheList();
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

test('every list of tests/data loads and saves back as the command line saves it', async () => {
  const data = path.join(root, 'tests/data');
  for (const name of fs.readdirSync(data).filter((file) => file.endsWith('.dxg'))) {
    await openThroughInput(path.join(data, name));
    assert.equal(await message(), '', name);
    const saved = await saveDownload(name);
    assert.ok(saved.equals(cliOutput(path.join(data, name), [])), `${name} saved differently`);
  }
});

test('a truncated file shows the command line\'s load error and the page goes on', async () => {
  const truncated = path.join(work, 'truncated.dxg');
  fs.writeFileSync(truncated, fs.readFileSync(ships).subarray(0, 5000));
  let printed = '';
  try {
    execFileSync(cli, ['load', truncated], { stdio: 'pipe', cwd: work });
  } catch (error) {
    printed = String(error.stderr);
  }
  const lines = printed.trim().split('\n').map((line) => line.replace(/^pixmend-cli: /, ''));
  await openThroughInput(truncated);
  // The paths differ (the page's file lives in its own file system); the
  // messages are the same apart from them.
  const shown = (await message()).split('\n');
  assert.equal(shown.length, lines.length);
  assert.equal(shown[0], lines[0]);
  assert.equal(shown[1]?.replace(/^.*truncated\.dxg/, ''), lines[1]?.replace(/^.*truncated\.dxg/, ''));
  // A good file still opens afterwards.
  await openThroughInput(ships);
  assert.equal((await shownNames()).length, 5);
});

test('keyboard only: Tab to the names, F2 renames, Delete removes, Ctrl+Z takes it back', async () => {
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
  await page.keyboard.press('F2');
  await page.keyboard.type('X');
  await page.keyboard.press('Enter');
  await backInTheList();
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

test('the page asks the network for nothing once loaded', () => {
  assert.deepEqual(requestsAfterLoad.filter((url) => !url.endsWith('/sample.js')), []);
});
