// The WebAssembly core writes the very bytes pixmend-cli writes: the same
// list and steps give the same DXG, BMP and PNG files. Run by scripts/test.sh
// after scripts/build_web.sh and scripts/build.sh.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { loadCore, root } from './node_core.mjs';

const cli = process.env.PIXMEND_CLI ?? path.join(root, 'build/pixmend-cli');
const lists = [
  'samples/ships.dxg',
  ...fs.readdirSync(path.join(root, 'tests/data'))
    .filter((name) => name.endsWith('.dxg'))
    .map((name) => `tests/data/${name}`),
];
const core = await loadCore();

// Every file under folder, by name relative to it.
function filesUnder(folder) {
  const found = new Map();
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else found.set(path.relative(folder, full), fs.readFileSync(full));
    }
  };
  walk(folder);
  return found;
}

function memfsFilesUnder(folder) {
  const found = new Map();
  const walk = (dir) => {
    for (const name of core.FS.readdir(dir)) {
      if (name === '.' || name === '..') continue;
      const full = `${dir}/${name}`;
      if (core.FS.isDir(core.FS.stat(full).mode)) walk(full);
      else found.set(full.slice(folder.length + 1), Buffer.from(core.FS.readFile(full)));
    }
  };
  walk(folder);
  return found;
}

function sameFiles(web, native, what) {
  assert.deepEqual([...web.keys()].sort(), [...native.keys()].sort(), `${what}: file names`);
  for (const [name, bytes] of native)
    assert.ok(bytes.equals(web.get(name)), `${what}: ${name} differs`);
}

// The steps, for the command line and for the core: a folder of work in
// each, the list copied in as list.dxg, the outputs under out/.
const cases = [
  { name: 'load+save', cli: ['save', 'out/list.dxg'], web: (doc) => [doc.save('/w/out/list.dxg')] },
  {
    name: 'compress+save',
    cli: ['compress', 'save', 'out/list.dxg'],
    web: (doc) => [doc.compress(false), doc.save('/w/out/list.dxg')],
  },
  {
    name: 'compress 8-bit+save',
    cliOptions: ['--convert-8bit'],
    cli: ['compress', 'save', 'out/list.dxg'],
    web: (doc) => [doc.compress(true), doc.save('/w/out/list.dxg')],
  },
  { name: 'PNG dump', cli: ['dump', 'out/list.png'], web: (doc) => [doc.dump('/w/out/list.png')] },
  { name: 'BMP dump', cli: ['dump', 'out/list.bmp'], web: (doc) => [doc.dump('/w/out/list.bmp')] },
  {
    name: 'PNG dump, unDump+save',
    cli: ['dump', 'd/list.png', 'undump', 'd/list.0000.png', 'save', 'out/list.dxg'],
    web: (doc) => [
      doc.dump('/w/d/list.png'),
      doc.undump('/w/d/list.0000.png'),
      doc.save('/w/out/list.dxg'),
    ],
  },
  // The generic run of the catalog's commands: run holds [command, words,
  // selected picture] for each, and they stop at the first that fails, as
  // the command line's chain does.
  {
    name: 'run: palette export in four forms',
    cli: ['select', '0', 'palette', 'export', 'out/p.gpl', 'palette', 'export', 'out/p.pal',
      'palette', 'export', 'out/p.act', 'palette', 'export', 'riff:out/r.pal'],
    run: [
      ['palette', ['export', '/w/out/p.gpl'], 0],
      ['palette', ['export', '/w/out/p.pal'], 0],
      ['palette', ['export', '/w/out/p.act'], 0],
      ['palette', ['export', 'riff:/w/out/r.pal'], 0],
    ],
  },
  {
    name: 'run: palette set and remap, save',
    cli: ['select', '0', 'palette', 'set', '1=#123456', 'palette', 'export', 'd/p.gpl',
      'select', '1', 'palette', 'remap', 'd/p.gpl', 'save', 'out/list.dxg'],
    run: [
      ['palette', ['set', '1=#123456'], 0],
      ['palette', ['export', '/w/d/p.gpl'], 0],
      ['palette', ['remap', '/w/d/p.gpl'], 1],
      ['save', ['/w/out/list.dxg'], -1],
    ],
  },
  {
    name: 'run: animation as GIF',
    cli: ['select', '0', 'animation', 'rate=20', 'mode=bounce', 'out/a.gif'],
    run: [['animation', ['rate=20', null, 'mode=bounce', null, '/w/out/a.gif'], 0]],
  },
  {
    name: 'run: unpack into a new folder and over it, pack, save',
    cli: ['unpack', 'out/u', 'select', '0', 'rename', 'x', 'unpack', 'out/u', 'pack', 'out/u',
      'save', 'out/list.dxg'],
    run: [
      ['unpack', ['/w/out/u'], -1],
      ['rename', ['x'], 0],
      ['unpack', ['/w/out/u'], -1],
      ['pack', ['/w/out/u'], -1],
      ['save', ['/w/out/list.dxg'], -1],
    ],
  },
  {
    name: 'run: set, export of a picture, save',
    cli: ['select', '0', 'set', 'PatternWidth=4', 'export', 'out/p.png', 'save', 'out/list.dxg'],
    run: [
      ['set', ['PatternWidth=4'], 0],
      ['export', ['/w/out/p.png'], 0],
      ['save', ['/w/out/list.dxg'], -1],
    ],
  },
];

// Runs a case's commands in doc, one after another until one fails; the
// answers.
function runAll(doc, step) {
  if (step.web) return step.web(doc);
  const answers = [];
  for (const [command, words, selected] of step.run) {
    answers.push(doc.run(command, words, selected, false));
    if ('error' in JSON.parse(answers.at(-1))) break;
  }
  return answers;
}

for (const list of lists) {
  test(list, async (t) => {
    for (const step of cases) {
      await t.test(step.name, () => {
        const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pixmend-web-'));
        try {
          fs.copyFileSync(path.join(root, list), path.join(work, 'list.dxg'));
          fs.mkdirSync(path.join(work, 'out'));
          fs.mkdirSync(path.join(work, 'd'));
          let nativeFailed = false;
          try {
            execFileSync(cli, ['-q', ...(step.cliOptions ?? []), 'load', 'list.dxg', ...step.cli], {
              cwd: work,
              stdio: 'pipe',
            });
          } catch {
            nativeFailed = true;
          }

          if (core.FS.analyzePath('/w').exists) removeTree('/w');
          core.FS.mkdirTree('/w/out');
          core.FS.mkdirTree('/w/d');
          core.FS.writeFile('/w/list.dxg', fs.readFileSync(path.join(root, list)));
          const doc = new core.WebDocument();
          try {
            const answers = [doc.load("/w/list.dxg")];
            let webFailed = 'error' in JSON.parse(answers[0]);
            if (!webFailed)
              for (const answer of runAll(doc, step))
                if ('error' in JSON.parse(answer)) {
                  webFailed = true;
                  break;
                }
            assert.equal(webFailed, nativeFailed, 'fails in both or in neither');
            sameFiles(memfsFilesUnder('/w/out'), filesUnder(path.join(work, 'out')), step.name);
          } finally {
            doc.delete();
          }
        } finally {
          fs.rmSync(work, { recursive: true, force: true });
        }
      });
    }
  });
}

function removeTree(dir) {
  for (const name of core.FS.readdir(dir)) {
    if (name === '.' || name === '..') continue;
    const full = `${dir}/${name}`;
    if (core.FS.isDir(core.FS.stat(full).mode)) removeTree(full);
    else core.FS.unlink(full);
  }
  core.FS.rmdir(dir);
}
