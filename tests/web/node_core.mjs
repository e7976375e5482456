// Loads build-web/site/'s core in Node, for the tests that compare its bytes with
// pixmend-cli's. The ES module Emscripten 3.1.6 writes looks for CommonJS's
// require and __dirname under Node; they are given here before it loads.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const buildWeb = path.join(root, 'build-web/site');

export async function loadCore() {
  globalThis.require ??= createRequire(import.meta.url);
  globalThis.__dirname ??= buildWeb;
  const { default: createPixmendCore } = await import(path.join(buildWeb, 'pixmend_core.js'));
  return createPixmendCore({
    wasmBinary: readFileSync(path.join(buildWeb, 'pixmend_core.wasm')),
    print: () => {},
    printErr: () => {},
  });
}
