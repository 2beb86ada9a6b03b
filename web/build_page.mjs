// SPDX-License-Identifier: MIT
// Puts ksspack.html together: page.html with page.css and page.js inline,
// and the worker (the program's glue, its code as base64, the modules of
// lib/ it uses and worker.js) as the text of a script element that the page starts from a
// blob. The Content-Security-Policy allows these inline parts by their
// hashes and nothing from anywhere else. The same inputs give the same
// bytes.
// Usage: node build_page.mjs --version V --glue ksspack.js --wasm ksspack.wasm
//          --out ksspack.html
import {createHash} from 'node:crypto';
import {readFileSync, writeFileSync} from 'node:fs';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';

const kMaxSize = 400 * 1024;
const here = dirname(fileURLToPath(import.meta.url));
const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const key of ['version', 'glue', 'wasm', 'out']) {
  if (!args[key]) {
    console.error(`build_page.mjs: --${key} is missing`);
    process.exit(2);
  }
}

const text = (path) => readFileSync(path, 'utf8');
const hash = (s) => `'sha256-${createHash('sha256').update(s, 'utf8').digest('base64')}'`;

// A module of lib/ as plain declarations: its imports of siblings (also
// inlined) go, and so does each `export `.
const inlined = (name) =>
  text(join(here, 'lib', name))
    .replace(/^import .*\n/gm, '')
    .replace(/^export /gm, '');

const worker = [
  text(args.glue),
  `const KSSPACK_WASM = '${readFileSync(args.wasm).toString('base64')}';`,
  inlined('crc32.mjs'),
  text(join(here, 'worker.js')),
].join('\n');
const css = text(join(here, 'page.css'));
const script = text(join(here, 'page.js'));
for (const [name, part] of [['worker', worker], ['page.js', script], ['page.css', css]]) {
  if (/<\/(script|style)/i.test(part)) {
    console.error(`build_page.mjs: ${name} holds a closing tag`);
    process.exit(1);
  }
}

// The worker, started from a blob, takes this policy too: its code is
// compiled from the bytes it holds ('wasm-unsafe-eval'); nothing is fetched.
// The tab's icon is inline too (img-src data:): without one, a browser
// asks the page's host for /favicon.ico.
const csp = [
  "default-src 'none'",
  `script-src ${hash(script)} 'wasm-unsafe-eval'`,
  `style-src ${hash(css)}`,
  'worker-src blob:',
  'img-src data:',
  "connect-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

const fill = {CSP: csp, VERSION: args.version, CSS: css, SCRIPT: script, WORKER: worker};
const page = text(join(here, 'page.html')).replace(/@([A-Z]+)@/g, (all, key) => (key in fill ? fill[key] : all));
const size = Buffer.byteLength(page, 'utf8');
if (size > kMaxSize) {
  console.error(`build_page.mjs: the page has ${size} bytes, more than ${kMaxSize}`);
  process.exit(1);
}
writeFileSync(args.out, page);
