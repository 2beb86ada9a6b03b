// SPDX-License-Identifier: MIT
// The hosted page's manifest and service worker. Served over http(s),
// the page links its manifest (what makes it installable) and installs
// the worker, which keeps this release for offline use. A new release
// put in the same place installs beside it and waits: the page then says
// so, and takes it on the user's reload, or when the button is pressed
// and no conversion is running. Opened from disk, nothing happens here.
'use strict';
(() => {
  const sw = navigator.serviceWorker;
  if (!/^https?:$/.test(location.protocol)) return;
  // The manifest makes the page installable. A page that is about to
  // reload into a new release links none: the requests it would start
  // (the manifest, its icons) would keep the old release's worker busy,
  // and the new one waits until that worker is idle.
  const linkManifest = () => {
    const link = document.createElement('link');
    link.rel = 'manifest';
    link.href = 'manifest.webmanifest';
    document.head.append(link);
  };
  if (!sw) {
    linkManifest();
    return;
  }
  // Once the user has given or pressed anything, the page is theirs: a
  // new release is offered then, never put in by itself.
  let touched = false;
  for (const type of ['pointerdown', 'keydown', 'change', 'drop']) {
    document.addEventListener(type, () => (touched = true), {capture: true, once: true});
  }
  const running = () => document.body.dataset.state === 'running';
  // Only the page that asked for the new release reloads when it takes
  // over: another tab's run goes on, its page and program in memory.
  let taking = false;
  sw.addEventListener('controllerchange', () => {
    if (taking) location.reload();
  });
  const takeOver = (worker) => {
    taking = true;
    worker.postMessage('take-over');
  };
  // Asked for by the button: should the old release's worker be kept
  // busy (a request of this page still going), the reload comes anyway,
  // and that load, untouched, takes the waiting release.
  const kReloadAnyway = 3000;
  const takeOverNow = (worker) => {
    takeOver(worker);
    setTimeout(() => location.reload(), kReloadAnyway);
  };

  function offer(worker) {
    if (document.getElementById('update')) return;
    const note = document.createElement('div');
    note.id = 'update';
    note.className = 'note';
    note.setAttribute('role', 'status');
    const text = document.createElement('p');
    text.textContent = 'A new version of ksspack is ready. Reload the page to use it.';
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Reload now';
    button.addEventListener('click', () => {
      if (running()) {
        text.textContent = 'A new version of ksspack is ready. A conversion is running: reload when it has ended.';
        return;
      }
      takeOverNow(worker);
    });
    note.append(text, button);
    (document.querySelector('main') || document.body).prepend(note);
  }

  // A release that has installed while another one serves this page.
  function watch(worker) {
    const check = () => {
      if (worker.state === 'installed' && sw.controller) offer(worker);
    };
    worker.addEventListener('statechange', check);
    check();
  }

  sw.getRegistration()
    .then((known) => {
      // A release installed during an earlier visit waits: this load is
      // the reload that takes it.
      if (known && known.waiting && sw.controller && !touched && !running()) {
        takeOver(known.waiting);
        return null;
      }
      linkManifest();
      return sw.register('sw.js', {scope: './'});
    })
    .then((registration) => {
      if (!registration) return;
      if (registration.waiting) watch(registration.waiting);
      if (registration.installing) watch(registration.installing);
      registration.addEventListener('updatefound', () => watch(registration.installing));
    })
    // Without a service worker the page works as it does from disk.
    .catch(() => {
      if (!document.querySelector('link[rel="manifest"]')) linkManifest();
    });
})();
