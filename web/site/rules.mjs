// SPDX-License-Identifier: MIT
// What the service worker decides, as plain functions: which file of the
// release a request asks for, the cache a release lives in, and which
// caches an activated release removes. build_site.mjs puts them into
// sw.js (without `export `).

// A release installed at one scope keeps its files in a cache of its
// own. The caches of one origin are shared by every folder of that host,
// so the name holds the scope: an update at one folder never removes the
// files of another folder's install. (A scope, being a URL, holds no
// space.)
export const kCachePrefix = 'ksspack ';

export function cacheName(scope, release) {
  return `${kCachePrefix}${scope} ${release}`;
}

// The caches of other releases installed at this scope.
export function staleCaches(names, scope, current) {
  const mine = `${kCachePrefix}${scope} `;
  return names.filter((name) => name.startsWith(mine) && name !== current);
}

// The release file that a request for `url` asks for, or null for any
// other URL (the browser then handles it as without a service worker).
// The folder itself is its index.html; a query is ignored, the files
// being the same for every one.
export function releaseFile(url, scope, names) {
  const asked = new URL(url);
  const folder = new URL(scope);
  if (asked.origin !== folder.origin || !asked.pathname.startsWith(folder.pathname)) return null;
  const rest = asked.pathname.slice(folder.pathname.length);
  const name = rest === '' ? 'index.html' : rest;
  return names.includes(name) ? name : null;
}
