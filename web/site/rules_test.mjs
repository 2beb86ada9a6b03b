// SPDX-License-Identifier: MIT
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {cacheName, releaseFile, staleCaches} from './rules.mjs';

const kNames = ['index.html', 'manifest.webmanifest', 'icon-192.png'];

test('a request names a release file only inside the scope', () => {
  for (const [url, scope, file] of [
    ['https://h/tools/ksspack/', 'https://h/tools/ksspack/', 'index.html'],
    ['https://h/tools/ksspack/?from=home', 'https://h/tools/ksspack/', 'index.html'],
    ['https://h/tools/ksspack/index.html', 'https://h/tools/ksspack/', 'index.html'],
    ['https://h/tools/ksspack/icon-192.png#x', 'https://h/tools/ksspack/', 'icon-192.png'],
    ['https://h/manifest.webmanifest', 'https://h/', 'manifest.webmanifest'],
    // The worker itself, other files and other folders go their own way.
    ['https://h/tools/ksspack/sw.js', 'https://h/tools/ksspack/', null],
    ['https://h/tools/ksspack/SONG.MBM', 'https://h/tools/ksspack/', null],
    ['https://h/tools/ksspack/sub/index.html', 'https://h/tools/ksspack/', null],
    ['https://h/tools/index.html', 'https://h/tools/ksspack/', null],
    ['https://h/tools/ksspackx/index.html', 'https://h/tools/ksspack/', null],
    ['https://other/tools/ksspack/index.html', 'https://h/tools/ksspack/', null],
    ['http://h/tools/ksspack/index.html', 'https://h/tools/ksspack/', null],
  ]) {
    assert.equal(releaseFile(url, scope, kNames), file, url);
  }
});

test('an activated release removes the older caches of its own scope only', () => {
  const top = 'https://h/';
  const tools = 'https://h/tools/ksspack/';
  const current = cacheName(tools, '1.3.0-bbbb');
  const names = [
    cacheName(tools, '1.2.0-aaaa'),
    current,
    cacheName(tools, '1.3.0-cccc'),
    // Another install on the same host, one at a folder above it, and
    // another program's cache: left alone.
    cacheName('https://h/tools/ksspack/beta/', '1.1.0-dddd'),
    cacheName(top, '1.0.0-eeee'),
    'images-v1',
  ];
  assert.deepEqual(staleCaches(names, tools, current), [cacheName(tools, '1.2.0-aaaa'), cacheName(tools, '1.3.0-cccc')]);
  assert.deepEqual(staleCaches(names, top, cacheName(top, '1.0.0-eeee')), []);
});
