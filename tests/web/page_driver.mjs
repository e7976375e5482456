// The page in Debian's Chromium, headless, driven by puppeteer-core, for the
// browser tests and bench/web.sh: scripts/serve_web.sh on a free port, one
// browser with its own profile, downloads into a folder, and the steps a
// person takes (a file through the file input, waiting for the command).
import { spawn } from 'node:child_process';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { root } from './node_core.mjs';

export const chromiumPath = process.env.PIXMEND_CHROMIUM ?? '/usr/bin/chromium';

// Starts scripts/serve_web.sh on a free port (or another command that
// prints the address it serves) and answers the process and the address.
// The requests it logs are left out.
export async function startServer(command = [path.join(root, 'scripts/serve_web.sh'), '0']) {
  const server = spawn(command[0], command.slice(1), { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolve, reject) => {
    server.stdout.on('data', (data) => {
      const found = /http:\/\/[^\s)]+/.exec(String(data));
      if (found) resolve(found[0]);
    });
    server.on('exit', () => reject(new Error(`${command[0]} stopped`)));
  });
  return { server, address };
}

export function stopServer(server) {
  if (!server || server.exitCode !== null || server.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    server.on('exit', resolve);
    server.kill();
  });
}

// A browser whose downloads land in downloads/, with a page of 1280×800.
export async function startBrowser(work, downloads) {
  const browser = await puppeteer.launch({
    executablePath: chromiumPath,
    userDataDir: path.join(work, 'profile'),
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  return { browser, page };
}

// A page in a browser context of its own (nothing kept from other pages: no
// service worker, no cache), its downloads landing in downloads/.
export async function startContextPage(browser, downloads) {
  const context = await browser.createBrowserContext({
    downloadBehavior: { policy: 'allow', downloadPath: downloads },
  });
  const page = await context.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  return { context, page };
}

export async function openPage(page, address) {
  await page.goto(address);
  await page.waitForSelector('body[data-ready]');
}

// Every command runs through the worker; the page marks itself busy until it
// answers.
export async function waitIdle(page, timeout = 30_000) {
  await page.waitForFunction(() => !document.body.hasAttribute('aria-busy'), { timeout });
  await page.waitForFunction(() => !document.querySelector('#progress').open, { timeout });
}

export async function openThroughInput(page, file) {
  const input = await page.$('#open-input');
  await input.uploadFile(file);
  await waitIdle(page);
}
