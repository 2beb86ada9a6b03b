// SPDX-License-Identifier: MIT
// Makes the folder that a web server hosts, from the single-file page:
//   index.html            the page with the registration script of the
//                         service worker, which also links the manifest;
//                         its Content-Security-Policy allows those two
//                         and the icons, of its own folder, and no more
//   manifest.webmanifest  name, icons, standalone, start and scope "./"
//   icon-*.png            the icons, drawn here
//   sw.js                 the service worker, holding each file's hash
// The folder is made afresh; the same inputs give the same bytes.
// Usage: node build_site.mjs --version V --page ksspack.html --out FOLDER
import {createHash} from 'node:crypto';
import {mkdirSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';
import {iconPng} from './site/png.mjs';
import {hostedPage} from './site/policy.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const key of ['version', 'page', 'out']) {
  if (!args[key]) {
    console.error(`build_site.mjs: --${key} is missing`);
    process.exit(2);
  }
}
const source = (name) => readFileSync(join(here, 'site', name), 'utf8');

const kManifest = 'manifest.webmanifest';
const icons = [
  {name: 'icon-192.png', size: 192, maskable: false},
  {name: 'icon-512.png', size: 512, maskable: false},
  {name: 'icon-maskable-192.png', size: 192, maskable: true},
  {name: 'icon-maskable-512.png', size: 512, maskable: true},
];
const manifest = {
  name: 'ksspack: MBM songs to KSS files',
  short_name: 'ksspack',
  description: 'Turns MBM songs of the MSX music editor, with their MBK sample kits, into KSS files. Works offline; your files stay on your device.',
  lang: 'en',
  id: './',
  start_url: './',
  scope: './',
  display: 'standalone',
  background_color: '#ffffff',
  theme_color: '#1f5fbf',
  icons: icons.map((icon) => ({
    src: icon.name,
    sizes: `${icon.size}x${icon.size}`,
    type: 'image/png',
    ...(icon.maskable ? {purpose: 'maskable'} : {}),
  })),
};

let index;
try {
  index = hostedPage(readFileSync(args.page, 'utf8'), source('register.js'));
} catch (error) {
  console.error(`build_site.mjs: ${args.page}: ${error.message}`);
  process.exit(1);
}
const files = [
  {name: 'index.html', type: 'text/html; charset=utf-8', bytes: Buffer.from(index, 'utf8')},
  {name: kManifest, type: 'application/manifest+json', bytes: Buffer.from(JSON.stringify(manifest, null, 2) + '\n')},
  ...icons.map((icon) => ({name: icon.name, type: 'image/png', bytes: iconPng(icon.size, icon.maskable)})),
];
for (const file of files) file.sha256 = createHash('sha256').update(file.bytes).digest('base64');

// The release: its version and a hash of every file and of the worker's
// own code, so that any change makes a new cache.
const template = source('sw.js');
const rules = source('rules.mjs').replace(/^export /gm, '');
const listed = files.map(({name, type, sha256}) => ({name, type, sha256}));
const hash = createHash('sha256').update(JSON.stringify(listed)).update(template).update(rules).digest('hex');
const fill = {RELEASE: JSON.stringify(`${args.version}-${hash.slice(0, 16)}`), FILES: JSON.stringify(listed, null, 2), RULES: rules};
const worker = template.replace(/@([A-Z]+)@/g, (all, key) => (key in fill ? fill[key] : all));

rmSync(args.out, {recursive: true, force: true});
mkdirSync(args.out, {recursive: true});
for (const file of files) writeFileSync(join(args.out, file.name), file.bytes);
writeFileSync(join(args.out, 'sw.js'), worker);
