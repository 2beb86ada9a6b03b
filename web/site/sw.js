// SPDX-License-Identifier: MIT
// The hosted page's service worker. It keeps this release's files in a
// cache of their own and answers requests for them from there, so that
// the page opens and converts with the network gone. It caches nothing
// else and fetches nothing else: the page reads the user's files itself
// and sends them nowhere, and any other request goes its usual way. A new
// release fills a new cache, each file checked against its hash below (a
// folder half copied is not installed), and waits until a page asks it to
// take over; then the caches of older releases at this scope go.
'use strict';
const kRelease = @RELEASE@;
const kFiles = @FILES@;

@RULES@

const kNames = kFiles.map((f) => f.name);
const kCache = cacheName(self.registration.scope, kRelease);
const fileUrl = (name) => new URL(name, self.registration.scope).href;

async function sha256(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return btoa(String.fromCharCode(...digest));
}

async function fill() {
  const cache = await caches.open(kCache);
  try {
    for (const file of kFiles) {
      const response = await fetch(fileUrl(file.name), {cache: 'no-store', credentials: 'same-origin'});
      if (!response.ok) throw new Error(`${file.name}: HTTP status ${response.status}`);
      const bytes = await response.arrayBuffer();
      if ((await sha256(bytes)) !== file.sha256) throw new Error(`${file.name} is not the file of this release`);
      await cache.put(fileUrl(file.name), new Response(bytes, {headers: {'Content-Type': file.type}}));
    }
  } catch (error) {
    await caches.delete(kCache);
    throw error;
  }
}

self.addEventListener('install', (event) => event.waitUntil(fill()));

// The caches of older releases at this scope go at the first visit this
// release serves (the reload that takes it), or at a later one should
// one be left; not while activating: in WebKit a cache's deletion still
// going on kept the new worker "activating" (the page that the old
// release served may still read its cache). While a newer release
// installs or waits, this one is the older: it removes nothing.
const removeStale = async () => {
  if (self.registration.installing || self.registration.waiting) return;
  const names = await caches.keys();
  if (self.registration.installing || self.registration.waiting) return;
  await Promise.all(staleCaches(names, self.registration.scope, kCache).map((name) => caches.delete(name)));
};

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('message', (event) => {
  if (event.data === 'take-over') self.skipWaiting();
});

// Cache first; should the cache have gone (the browser cleared it), the
// network, and nothing put into the cache.
async function answer(name, request) {
  const cached = await caches.match(fileUrl(name), {cacheName: kCache});
  return cached || fetch(request);
}

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  const name = releaseFile(event.request.url, self.registration.scope, kNames);
  if (name === null) return;
  if (event.request.mode === 'navigate') removeStale();
  event.respondWith(answer(name, event.request));
});
