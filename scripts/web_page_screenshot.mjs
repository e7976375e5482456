// The README's screenshot of the page (docs/web-page.png): the sample open in
// headless Chromium, its second picture at 4x, after Check. Needs build-web/
// (scripts/build_web.sh) and tests/web's npm packages.
//
//   node scripts/web_page_screenshot.mjs [OUT.png]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { root } from '../tests/web/node_core.mjs';
import {
  startServer, stopServer, startBrowser, openPage, waitIdle,
} from '../tests/web/page_driver.mjs';

const out = path.resolve(process.argv[2] ?? path.join(root, 'docs/web-page.png'));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pixmend-web-shot-'));
const { server, address } = await startServer();
const { browser, page } = await startBrowser(work, work);
try {
  await page.setViewport({ width: 1200, height: 720 });
  await openPage(page, address);
  await page.click('#open-sample');
  // (The button fetches the sample before the page marks itself busy.)
  await page.waitForSelector('#names[data-count="5"]');
  await waitIdle(page);
  await page.focus('#names');
  await page.keyboard.press('ArrowDown');
  await page.select('#zoom', '4');
  await page.click('#check');
  await waitIdle(page);
  await page.focus('#names');
  // The picture of the selection drawn, the focus ring settled.
  await page.waitForFunction(() => document.querySelector('#view').width > 0);
  await page.screenshot({ path: out });
  console.log(`written: ${path.relative(process.cwd(), out)}`);
} finally {
  await browser.close();
  await stopServer(server);
  fs.rmSync(work, { recursive: true, force: true });
}
