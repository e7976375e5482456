// The page's picture tools, in Debian's headless Chromium: the palette
// (export in every form, import, import from an entry on, remap, one entry
// from the colour picker), Export picture, Export animation and Info as
// JSON. Every file the page gives is compared byte for byte with what
// pixmend-cli writes for the same steps, and Undo after each change gives
// the bytes from before it. Needs build-web/site/ (scripts/build_web.sh)
// and build/pixmend-cli (scripts/build.sh); each case has a time budget.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { root } from './node_core.mjs';
import {
  startServer, stopServer, startBrowser, openPage, waitIdle as waitIdleOf,
  openThroughInput as openIn,
} from './page_driver.mjs';

const cli = process.env.PIXMEND_CLI ?? path.join(root, 'build/pixmend-cli');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pixmend-page-tools-'));
const downloads = path.join(work, 'downloads');
fs.mkdirSync(downloads);
const ships = path.join(root, 'samples/ships.dxg');

let server;
let browser;
let page;

before(async () => {
  let address;
  ({ server, address } = await startServer());
  ({ browser, page } = await startBrowser(work, downloads));
  await openPage(page, address);
  // Opening a list over one with changes asks nothing; leaving does.
  page.on('dialog', (dialog) => dialog.accept());
});

after(async () => {
  await browser?.close();
  await stopServer(server);
  fs.rmSync(work, { recursive: true, force: true });
});

const waitIdle = () => waitIdleOf(page);

// Runs pixmend-cli on ships.dxg with steps in a folder of its own holding
// copies of files; the files it wrote there, by name, and what it printed.
function cliRun(steps, files = [], options = []) {
  const dir = fs.mkdtempSync(path.join(work, 'cli-'));
  fs.copyFileSync(ships, path.join(dir, 'ships.dxg'));
  for (const file of files) fs.copyFileSync(file, path.join(dir, path.basename(file)));
  const printed = execFileSync(cli, ['-q', ...options, 'load', 'ships.dxg', ...steps], { cwd: dir });
  return { read: (name) => fs.readFileSync(path.join(dir, name)), printed, dir };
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

const saved = () => download('ships.dxg', () => page.click('#save'));

async function undo() {
  await page.click('#undo');
  await waitIdle();
}

async function openShips() {
  await openIn(page, ships);
}

async function selectPicture(index) {
  await page.click(`#names li[data-index="${index}"]`);
  await page.waitForFunction((i) => document.querySelector('#names').getAttribute('aria-activedescendant') ===
    `name-${i}` && document.querySelector('#picture-facts').textContent !== '', {}, index);
  await waitIdle();
}

async function message() {
  return page.$eval('#message', (box) => (box.hidden ? '' : box.querySelector('#message-text').textContent));
}

async function choose(selector, value) {
  await page.select(selector, value);
}

test('palette export in every form gives the command line\'s files', { timeout: 60_000 }, async () => {
  await openShips();
  for (const index of [0, 2]) {
    await selectPicture(index);
    const name = index === 0 ? 'ship' : 'stars';
    const forms = [['gpl', `${name}.gpl`, `${name}.gpl`], ['pal', `${name}.pal`, `${name}.pal`],
      ['act', `${name}.act`, `${name}.act`], ['riff', `${name}.pal`, `riff:${name}.pal`],
      ['hex', `${name}.hex`, `${name}.hex`], ['png', `${name}.png`, `${name}.png`]];
    for (const [form, file, word] of forms) {
      const expected = cliRun(['select', String(index), 'palette', 'export', word]).read(file);
      await choose('#palette-format', form);
      const given = await download(file, () => page.click('#palette-export'));
      assert.ok(given.equals(expected), `${name}, ${form}: differs from pixmend-cli's`);
    }
  }
  // A picture of 24 bits has no table: the panel is not shown.
  await selectPicture(3);
  assert.equal(await page.$eval('#palette-panel', (panel) => panel.hidden), true);
});

test('palette import, import from the chosen entry on, remap and the colour picker each give the command line\'s bytes, and Undo the bytes before', { timeout: 90_000 }, async () => {
  const before = cliRun(['save', 'out.dxg']).read('out.dxg');
  const tables = fs.mkdtempSync(path.join(work, 'tables-'));
  // A table of ship's length with other colours, a short one, and the
  // explosion's table for a remap of the stars.
  cliRun(['select', '0', 'palette', 'set', '3=#123456', 'palette', 'set', '200=#ABCDEF',
    'palette', 'export', path.join(tables, 'ship-other.gpl')]);
  fs.writeFileSync(path.join(tables, 'short.hex'), '102030\nA0B0C0\n');
  cliRun(['select', '1', 'palette', 'export', path.join(tables, 'explosion.pal')]);

  const cases = [
    { name: 'import', picture: 0, input: '#palette-import-input', file: 'ship-other.gpl',
      cli: ['palette', 'import', 'ship-other.gpl'] },
    { name: 'import at=5', picture: 0, input: '#palette-import-input', file: 'short.hex', at: 5,
      cli: ['palette', 'import', 'short.hex', 'at=5'] },
    { name: 'remap', picture: 2, input: '#palette-remap-input', file: 'explosion.pal',
      cli: ['palette', 'remap', 'explosion.pal'] },
    { name: 'set', picture: 4, entry: 2, colour: '#abcdef', cli: ['palette', 'set', '2=#ABCDEF'] },
  ];
  for (const step of cases) {
    await openShips();
    await selectPicture(step.picture);
    const entry = step.at ?? step.entry;
    if (entry !== undefined) await page.click(`#swatch-${entry}`);
    await page.$eval('#palette-at', (box, at) => { box.checked = at; }, step.at !== undefined);
    if (step.input) {
      await (await page.$(step.input)).uploadFile(path.join(tables, step.file));
    } else {
      await page.$eval('#palette-colour', (input, colour) => {
        input.value = colour;
        input.dispatchEvent(new Event('change'));
      }, step.colour);
    }
    await waitIdle();
    assert.equal(await message(), '', `${step.name}: no error`);
    const files = step.file ? [path.join(tables, step.file)] : [];
    const expected = cliRun(['select', String(step.picture), ...step.cli, 'save', 'out.dxg'], files)
      .read('out.dxg');
    assert.ok((await saved()).equals(expected), `${step.name}: saved differently from pixmend-cli`);
    assert.ok(!expected.equals(before), `${step.name}: the step changed nothing`);
    await undo();
    assert.ok((await saved()).equals(before), `${step.name}: Undo did not give the bytes before`);
  }
  // A table of another length is refused as the command line refuses it,
  // and nothing changes.
  await openShips();
  await selectPicture(2);
  await (await page.$('#palette-import-input')).uploadFile(path.join(tables, 'ship-other.gpl'));
  await waitIdle();
  assert.notEqual(await message(), '');
  assert.equal(await page.$eval('#undo', (button) => button.disabled), true);
});

test('Export picture as PNG and BMP gives the command line\'s export', { timeout: 60_000 }, async () => {
  await openShips();
  for (const [index, name] of [[0, 'ship'], [3, 'title'], [4, 'cursor']]) {
    await selectPicture(index);
    for (const kind of ['png', 'bmp']) {
      const file = `${name}.${kind}`;
      const expected = cliRun(['select', String(index), 'export', file]).read(file);
      await choose('#export-kind', kind);
      assert.ok((await download(file, () => page.click('#export-picture'))).equals(expected),
        `${file} differs from pixmend-cli's`);
    }
  }
});

test('the animation counts cells from 1, steps by key, and Export animation gives the command line\'s GIF', { timeout: 60_000 }, async () => {
  await openShips();
  await selectPicture(1); // explosion: four cells of 24×24
  const cell = () => page.$eval('#animation-cell', (shown) => shown.textContent);
  assert.equal(await cell(), 'Cell 1 of 4');
  await page.focus('#animation-view');
  await page.keyboard.press('ArrowRight');
  assert.equal(await cell(), 'Cell 2 of 4');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await cell(), 'Cell 4 of 4');
  await page.keyboard.press(' ');
  assert.equal(await page.$eval('#animation-play', (button) => button.textContent), 'Pause');
  await page.keyboard.press(' ');
  assert.equal(await page.$eval('#animation-play', (button) => button.textContent), 'Play');

  const cases = [
    { set: {}, cli: [] },
    { set: { rate: '25', first: '2', last: '4', mode: 'bounce' }, cli: ['rate=25', 'range=1-3', 'mode=bounce'] },
    // Out of bounds as typed: held to 60 a second and to the cells there are.
    { set: { rate: '99', first: '3', last: '9', mode: 'loop' }, cli: ['rate=60', 'range=2-3'] },
  ];
  for (const { set, cli: options } of cases) {
    await page.evaluate((values) => {
      const fields = { rate: 'animation-rate', first: 'animation-first', last: 'animation-last',
        mode: 'animation-mode' };
      for (const [key, value] of Object.entries(values)) {
        const field = document.getElementById(fields[key]);
        field.value = value;
        field.dispatchEvent(new Event('change'));
      }
    }, set);
    const expected = cliRun(['select', '1', 'animation', ...options, 'explosion.gif']).read('explosion.gif');
    const given = await download('explosion.gif', () => page.click('#animation-export'));
    assert.ok(given.equals(expected), `animation ${options.join(' ')}: differs from pixmend-cli's GIF`);
  }
});

test('Info as JSON is the command line\'s info --json, naming the user\'s file', { timeout: 60_000 }, async () => {
  await openShips();
  const { printed, dir } = cliRun(['info'], [], ['--json']);
  const expected = printed.toString().replace(JSON.stringify(path.join(dir, 'ships.dxg')), '"ships.dxg"');
  const given = await download('ships.json', () => page.click('#info-json'));
  assert.equal(given.toString(), expected);
  JSON.parse(given.toString());
});

// The files of a zip, by name, read by Python's zipfile (an independent reader).
function zipEntries(zip) {
  const listing = execFileSync('python3', ['-c', `
import base64, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps({n: base64.b64encode(z.read(n)).decode() for n in z.namelist()}))
`, zip]);
  return new Map(Object.entries(JSON.parse(listing)).map(([name, text]) => [name, Buffer.from(text, 'base64')]));
}

// Writes a zip of entries ({name: bytes}) with Python's zipfile, names as given.
function writeZip(zip, entries) {
  const given = Object.fromEntries(Object.entries(entries).map(([name, bytes]) => [name, Buffer.from(bytes).toString('base64')]));
  execFileSync('python3', ['-c', `
import base64, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name, text in json.load(sys.stdin).items():
        z.writestr(name, base64.b64decode(text))
`, zip], { input: JSON.stringify(given) });
}

test('Unpack as zip holds the command line\'s unpacked folder, and Pack from it gives the command line\'s pack', { timeout: 60_000 }, async () => {
  await openShips();
  const native = cliRun(['unpack', 'ships']);
  const zip = path.join(work, 'ships.zip');
  fs.writeFileSync(zip, await download('ships.zip', () => page.click('#unpack-zip')));
  const given = zipEntries(zip);
  const expected = fs.readdirSync(path.join(native.dir, 'ships')).sort();
  assert.deepEqual([...given.keys()].sort(), expected.map((name) => `ships/${name}`));
  for (const name of expected)
    assert.ok(given.get(`ships/${name}`).equals(native.read(`ships/${name}`)), `${name} differs`);

  // Packed in a page where the list was changed first: it takes its place.
  await selectPicture(0);
  await page.click('#remove');
  await waitIdle();
  await (await page.$('#pack-input')).uploadFile(zip);
  await waitIdle();
  assert.equal(await message(), '');
  const packed = cliRun(['unpack', 'ships', 'pack', 'ships', 'save', 'out.dxg']).read('out.dxg');
  assert.ok((await saved()).equals(packed), 'pack from the zip: saved differently from pixmend-cli');
});

test('Pack refuses a zip whose names point outside the folder or whose pictures.json is out of bounds, and keeps the list', { timeout: 60_000 }, async () => {
  const native = cliRun(['unpack', 'ships']);
  const folder = Object.fromEntries(fs.readdirSync(path.join(native.dir, 'ships'))
    .map((name) => [name, native.read(`ships/${name}`)]));
  const deep = `${'['.repeat(100_000)}${']'.repeat(100_000)}`;
  const cases = [
    ['outside.zip', { ...folder, '../pictures.json': folder['pictures.json'] }, /outside the folder/],
    ['absolute.zip', { ...folder, '/etc/x': 'x' }, /outside the folder/],
    ['deep.zip', { ...folder, 'pictures.json': deep }, /pictures\.json/],
  ];
  for (const [name, entries, error] of cases) {
    await openShips();
    const zip = path.join(work, name);
    writeZip(zip, entries);
    await (await page.$('#pack-input')).uploadFile(zip);
    await waitIdle();
    assert.match(await message(), error, name);
    assert.equal(await page.$eval('#names li[data-index="0"] .name', (item) => item.textContent), 'ship', name);
    assert.equal(await page.title(), 'ships.dxg — Pixmend', name);
  }
});
