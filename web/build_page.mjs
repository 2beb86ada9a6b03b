// SPDX-License-Identifier: MIT
// Puts ksspack.html together: page.html with page.css inline, the page's
// modules (web/lib) and page.js as its script, and the worker (crc32, the
// program's glue, its code as base64 and worker.js) as the text of a
// script element that the page starts from a blob; with --demo, the demo
// song, kit and test replayer of that folder as data. The
// Content-Security-Policy allows these inline parts by their hashes and
// nothing from anywhere else. The same inputs give the same bytes.
// Usage: node build_page.mjs --version V --glue ksspack.js --wasm ksspack.wasm
//          [--demo DIR] --out ksspack.html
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

// A module of web/lib as plain declarations: its imports of sibling
// modules dropped (they are inlined too), `export ` taken off. A module
// holds nothing else at its top that this would change.
function inlineModule(name) {
  const lines = text(join(here, 'lib', name)).split('\n');
  return lines
    .filter((line) => !/^import \{[^}]*\} from '\.\/[a-z0-9_]+\.mjs';$/.test(line))
    .map((line) => {
      if (/^import\b/.test(line)) throw new Error(`${name}: an import of no sibling module: ${line}`);
      if (!/^export\b/.test(line)) return line;
      if (!/^export (async function|function|const) /.test(line)) throw new Error(`${name}: an export build_page cannot inline: ${line}`);
      return line.slice('export '.length);
    })
    .join('\n');
}
const kPageModules = ['tree.mjs', 'rows.mjs', 'zip.mjs', 'outputs.mjs'];
const kWorkerModules = ['crc32.mjs'];

const worker = [
  ...kWorkerModules.map(inlineModule),
  text(args.glue),
  `const KSSPACK_WASM = '${readFileSync(args.wasm).toString('base64')}';`,
  text(join(here, 'worker.js')),
].join('\n');
const css = text(join(here, 'page.css'));
// The modules and the page in one function: none of their names is global.
const script = ["'use strict';", '(() => {', ...kPageModules.map(inlineModule), text(join(here, 'page.js')), '})();', ''].join('\n');
// The demo, as the page gives it: song, kit and ksspack's test replayer.
const demo = args.demo
  ? JSON.stringify(['DEMO.MBM', 'DEMO.MBK', 'MBDRV.BIN'].map((name) => ({name, base64: readFileSync(join(args.demo, name)).toString('base64')})))
  : '';
for (const [name, part] of [['worker', worker], ['page.js', script], ['page.css', css], ['demo', demo]]) {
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

const fill = {CSP: csp, VERSION: args.version, CSS: css, SCRIPT: script, WORKER: worker, DEMO: demo};
const page = text(join(here, 'page.html')).replace(/@([A-Z]+)@/g, (all, key) => (key in fill ? fill[key] : all));
const size = Buffer.byteLength(page, 'utf8');
if (size > kMaxSize) {
  console.error(`build_page.mjs: the page has ${size} bytes, more than ${kMaxSize}`);
  process.exit(1);
}
writeFileSync(args.out, page);
