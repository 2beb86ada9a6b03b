// SPDX-License-Identifier: MIT
// One small set of user actions on the page for each engine: Chromium and
// Firefox through puppeteer-core (CDP, WebDriver BiDi), WebKit through
// selenium-webdriver and WebKitWebDriver with its MiniBrowser.
import {existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync} from 'node:fs';
import {basename, join} from 'node:path';

// Put at the start of every worker the page starts from a blob: what the
// worker fetched or was refused, and every call that makes a request
// (WebKit tells a worker of no request its policy refuses), sent to the
// page's recorder.
const kWorkerRecorder = `(() => {
  const seen = (what) => postMessage({__ksspackTest: what});
  self.addEventListener('securitypolicyviolation', (e) => seen('violation ' + e.violatedDirective + ' ' + e.blockedURI));
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) seen('resource ' + e.name);
    }).observe({type: 'resource', buffered: true});
  } catch (e) {}
  const watch = (name) => ({
    apply: (f, self_, args) => (seen('call ' + name + ' ' + args[0]), Reflect.apply(f, self_, args)),
    construct: (f, args) => (seen('call ' + name + ' ' + args[0]), Reflect.construct(f, args)),
  });
  for (const name of ['fetch', 'importScripts', 'WebSocket', 'EventSource', 'Worker']) {
    if (self[name]) self[name] = new Proxy(self[name], watch(name));
  }
  if (self.XMLHttpRequest) {
    const open = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (method, url, ...rest) {
      seen('call XMLHttpRequest ' + url);
      return open.call(this, method, url, ...rest);
    };
  }
})();
`;

// Put into the page before its own script: records downloads (the blob
// behind each one, to read back), resources fetched and policy
// violations, in the page and in its workers. Test code only; the page
// knows nothing of it.
const kRecorder = `(() => {
  window.__ksspackTest = {downloads: [], blobs: new Map(), violations: [], resources: [], worker: [], errors: []};
  const t = window.__ksspackTest;
  const error = console.error;
  console.error = function (...args) {
    t.errors.push(args.map(String).join(' '));
    return error.apply(console, args);
  };
  window.addEventListener('error', (e) => t.errors.push('error ' + e.message));
  window.addEventListener('unhandledrejection', (e) => t.errors.push('rejection ' + e.reason));
  const create = URL.createObjectURL;
  URL.createObjectURL = function (object) {
    const url = create.call(URL, object);
    if (object instanceof Blob) t.blobs.set(url, object);
    return url;
  };
  const RealWorker = window.Worker;
  window.Worker = function (url, options) {
    const blob = t.blobs.get(String(url));
    const source = blob ? URL.createObjectURL(new Blob([${JSON.stringify(kWorkerRecorder)}, blob], {type: 'text/javascript'})) : url;
    const worker = new RealWorker(source, options);
    worker.addEventListener('message', (e) => {
      if (!e.data || e.data.__ksspackTest === undefined) return;
      t.worker.push(e.data.__ksspackTest);
      e.stopImmediatePropagation();
    });
    return worker;
  };
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    if (this.download) {
      t.downloads.push({name: this.download, blob: t.blobs.get(this.href)});
      if (!window.__ksspackRealDownloads) return undefined;
    }
    return click.call(this);
  };
  document.addEventListener('securitypolicyviolation', (e) => t.violations.push(e.violatedDirective + ' ' + e.blockedURI));
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) t.resources.push(e.name);
    }).observe({type: 'resource', buffered: true});
  } catch (e) {}
})();`;

// Page-side readers, run by evaluate.
const kResult = `(() => {
  const $ = (id) => document.getElementById(id);
  const codes = (el) => [...el.querySelectorAll('code')].map((c) => c.textContent);
  const rows = [...document.querySelectorAll('#rows tr')].map((tr) => {
    const button = tr.cells[5].querySelector('button');
    const note = tr.cells[6].querySelector('.page-note');
    return {path: tr.cells[0].textContent, kit: tr.cells[4].textContent, messages: codes(tr.cells[6]),
      said: tr.cells[6].textContent, page: note ? note.textContent : '', outcome: tr.cells[6].querySelector('.outcome').textContent,
      output: button ? button.dataset.path : null};
  });
  return {
    status: Number($('results').dataset.status),
    args: JSON.parse($('command').dataset.args),
    log: $('log').textContent,
    before: $('log').dataset.before,
    summary: $('run-summary').textContent,
    rows,
  };
})()`;

const kLastDownload = `(async () => {
  const t = window.__ksspackTest;
  const d = t.downloads[t.downloads.length - 1];
  if (!d || !d.blob) return null;
  const bytes = new Uint8Array(await d.blob.arrayBuffer());
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return {name: d.name, count: t.downloads.length, base64: btoa(text)};
})()`;

// What the page saw since the last look: resources fetched, policy
// violations, what its workers saw, errors; and the blobs it made.
const kSeen = `(() => {
  const t = window.__ksspackTest;
  return {r: t.resources.splice(0), v: t.violations.splice(0), w: t.worker.splice(0), e: t.errors.splice(0), own: [...t.blobs.keys()]};
})()`;

const kLabelled = `(() => [...document.querySelectorAll('input, select')].every((el) => el.labels && el.labels.length > 0 && el.labels[0].textContent.trim() !== '') &&
  [...document.querySelectorAll('button')].every((el) => el.textContent.trim() !== ''))()`;

// A folder dropped where the browser cannot be made to drop a real one:
// entries of the same shape as the browser's, built from the files.
const kFakeDrop = `((tree) => {
  const fileEntry = (name, bytes) => ({isFile: true, isDirectory: false, name,
    file: (ok) => ok(new File([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))], name))});
  const dirEntry = (name, children) => ({isFile: false, isDirectory: true, name, createReader: () => {
    let given = false;
    return {readEntries: (ok) => { ok(given ? [] : children); given = true; }};
  }});
  const build = (node) => node.dir ? dirEntry(node.name, node.children.map(build)) : fileEntry(node.name, node.bytes);
  const root = build(tree);
  const event = new Event('drop', {bubbles: true, cancelable: true});
  Object.defineProperty(event, 'dataTransfer', {value: {items: [{kind: 'file', webkitGetAsEntry: () => root}], files: []}});
  document.body.dispatchEvent(event);
})`;

function treeOf(dir) {
  const name = basename(dir);
  if (!statSync(dir).isDirectory()) return {name, bytes: readFileSync(dir).toString('base64')};
  return {name, dir: true, children: readdirSync(dir).sort().map((n) => treeOf(join(dir, n)))};
}

// What both drivers do alike: b.result(), b.requests(), b.errors(), and
// b.download(selector) and b.keyDownload(key), the bytes of the download
// that a click or a key starts. Returns the function that gathers what the
// page itself saw fetched or refused (`otherLoads` adds the driver's own
// records), to be called before each navigation.
function addCommon(b, evaluate, readLast, requests, errors, otherLoads) {
  const collect = async () => {
    const t = await evaluate(kSeen);
    requests.push(...t.r.map((u) => 'resource ' + u), ...t.v.map((v) => 'violation ' + v), ...t.w.map((w) => 'worker ' + w),
      ...otherLoads(t.own));
    errors.push(...t.e);
  };
  b.result = () => evaluate(kResult);
  b.evaluate = evaluate;
  // A key's click may come after the key's action has returned.
  b.waitChecked = (selector) => waitUntil(() => b.checked(selector), `${selector} checked`, 5000);
  b.requests = async () => {
    await collect();
    return requests;
  };
  b.errors = async () => {
    await collect();
    return errors;
  };
  const count = () => evaluate('window.__ksspackTest.downloads.length');
  const after = async (action) => {
    const before = await count();
    await action();
    await waitUntil(async () => (await count()) > before, 'a download');
    return Buffer.from((await readLast()).base64, 'base64');
  };
  b.download = (selector) => after(() => b.click(selector));
  b.keyDownload = (key) => after(() => b.key(key));
  return collect;
}

const kViewport = {width: 1000, height: 900};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitUntil(test, what, ms = 60000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await test()) return;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// == Chromium and Firefox
async function puppeteerBrowser(engine, work) {
  const {default: puppeteer} = await import('puppeteer-core');
  const root = process.getuid && process.getuid() === 0;
  const browser = await puppeteer.launch(
    engine === 'chromium'
      ? {executablePath: '/usr/bin/chromium', headless: true, args: root ? ['--no-sandbox'] : [], defaultViewport: kViewport}
      : {browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true, defaultViewport: kViewport},
  );
  const page = await browser.newPage();
  let page_url = null;
  const requests = [];
  const errors = [];
  // The page's worker is loaded from a blob the page made from its own
  // text: such a load is no request; any other blob or URL is one.
  let blob_loads = [];
  // A data: URL holds its bytes itself (the page's icon): which of them
  // the page may load its policy says, and a refusal is counted.
  page.on('request', (r) => {
    if (r.url() === page_url || r.url().startsWith('data:')) return;
    if (r.url().startsWith('blob:')) blob_loads.push(r.url());
    else requests.push(r.url());
  });
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.evaluateOnNewDocument(kRecorder);
  const cdp = engine === 'chromium' ? await page.createCDPSession() : null;
  // Chromium saves the downloads too, into a folder of the test's own.
  const saved = join(work, 'downloads');
  if (cdp) {
    mkdirSync(saved, {recursive: true});
    const session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: saved});
    await page.evaluateOnNewDocument('window.__ksspackRealDownloads = true;');
  }
  const evaluate = (code) => page.evaluate(code);
  const b = {
    async open(url) {
      if (page_url) await collect();
      page_url = url;
      await page.goto(url);
    },
    async giveFiles(selector, paths) {
      await (await page.$(selector)).uploadFile(...paths);
    },
    async giveFolder(selector, dir) {
      // Firefox's driver sets no folder on a folder picker: a drop there.
      if (engine === 'chromium') await (await page.$(selector)).uploadFile(dir);
      else await b.dropFolder(dir);
    },
    async dropFolder(dir) {
      const count = await evaluate('document.getElementById("given-summary").textContent');
      if (cdp) {
        // A real drop of the folder, as the system's drag and drop gives it.
        const box = await (await page.$('#drop')).boundingBox();
        const x = box.x + box.width / 2;
        const y = box.y + box.height / 2;
        const data = {items: [], files: [dir], dragOperationsMask: 1};
        for (const type of ['dragEnter', 'dragOver', 'drop']) {
          await cdp.send('Input.dispatchDragEvent', {type, x, y, data});
        }
      } else {
        await page.evaluate(`(${kFakeDrop})(${JSON.stringify(treeOf(dir))})`);
      }
      await page.waitForFunction((before) => document.getElementById('given-summary').textContent !== before, {timeout: 300000}, count);
    },
    click: (selector) => page.click(selector),
    select: (selector, value) => page.select(selector, value),
    focus: (selector) => page.focus(selector),
    key: (key) => page.keyboard.press(key),
    value: (selector) => page.$eval(selector, (el) => el.value),
    checked: (selector) => page.$eval(selector, (el) => el.checked),
    disabled: (selector) => page.$eval(selector, (el) => el.disabled),
    hidden: (selector) => page.$eval(selector, (el) => el.hidden),
    text: (selector) => page.$eval(selector, (el) => el.textContent),
    activeId: () => evaluate('document.activeElement && document.activeElement.id'),
    labelled: () => evaluate(kLabelled),
    async tabOrder(n) {
      await evaluate('document.activeElement && document.activeElement.blur(); window.scrollTo(0, 0)');
      await page.mouse.click(2, 2);
      const ids = [];
      for (let i = 0; i < n; ++i) {
        await page.keyboard.press('Tab');
        ids.push(await b.activeId());
      }
      return ids;
    },
    async waitDone() {
      await page.waitForFunction(() => document.body.dataset.state === 'done', {timeout: 600000, polling: 20});
    },
    async waitText(selector, text) {
      await page.waitForFunction((s, t) => document.querySelector(s).textContent.includes(t), {}, selector, text);
    },
    screenshot: (path) => page.screenshot({path, fullPage: true}),
    // A narrow screen (a phone) or the usual one (null).
    setWidth: (width) => page.setViewport(width ? {width, height: 844} : kViewport),
    // Whether the page is dark under a dark system theme (Chromium: the
    // others' drivers set no colour scheme).
    darkBackground: cdp && (async () => {
      await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: 'dark'}]);
      const dark = await evaluate(`(() => {
        const [r, g, b] = getComputedStyle(document.body).backgroundColor.match(/[0-9.]+/g).map(Number);
        return r + g + b < 150;
      })()`);
      await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: 'light'}]);
      return dark;
    }),
    close: () => browser.close(),
    // The file a download saved (Chromium), once complete.
    savedDownload: cdp
      ? async (name) => {
          const path = join(saved, name);
          await waitUntil(() => existsSync(path) && !existsSync(path + '.crdownload'), `${name} saved`);
          const bytes = readFileSync(path);
          rmSync(path);
          return bytes;
        }
      : null,
    // The browser's own process, for the benchmark's memory samples.
    pid: browser.process() ? browser.process().pid : null,
    // The driver's own objects, for what only one engine can be asked.
    raw: {browser, page, cdp},
  };
  // Blob URLs are unique: one any page of the run made is that page's
  // own, also when its load is told after the next page opened.
  const all_own = new Set();
  const collect = addCommon(b, evaluate, () => evaluate(kLastDownload), requests, errors, (own) => {
    for (const u of own) all_own.add(u);
    const loads = blob_loads.filter((u) => !all_own.has(u));
    blob_loads = [];
    return loads;
  });
  return b;
}

// == WebKit
async function webkitBrowser(work) {
  const {Builder, By, Key} = await import('selenium-webdriver');
  const {spawn} = await import('node:child_process');
  const {createServer} = await import('node:net');
  // WebKitWebDriver on a free local port, for this run only.
  const port = await new Promise((resolve) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const p = server.address().port;
      server.close(() => resolve(p));
    });
  });
  const service = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {stdio: 'ignore'});
  let driver = null;
  for (let i = 0; i < 100 && !driver; ++i) {
    try {
      driver = await new Builder()
        .usingServer(`http://127.0.0.1:${port}`)
        .withCapabilities({
          browserName: 'MiniBrowser',
          'webkitgtk:browserOptions': {binary: findMiniBrowser(), args: ['--automation']},
        })
        .build();
    } catch (error) {
      if (i === 99) throw error;
      await sleep(100);
    }
  }
  const requests = [];
  const errors = [];
  const evaluate = (code) => driver.executeScript(`return ${code}`);
  const evaluateAsync = (code) => driver.executeAsyncScript(`const done = arguments[arguments.length - 1]; (${code}).then(done, (e) => done({error: String(e)}));`);
  const element = (selector) => driver.findElement(By.css(selector));
  const keys = {Tab: Key.TAB, Enter: Key.ENTER, ' ': Key.SPACE, ArrowDown: Key.ARROW_DOWN};
  let opened = false;
  const b = {
    async open(url) {
      if (opened) await collect();
      opened = true;
      await driver.get(url);
      await driver.executeScript(kRecorder);
    },
    async giveFiles(selector, paths) {
      await element(selector).sendKeys(paths.join('\n'));
    },
    async giveFolder(selector, dir) {
      await b.dropFolder(dir);
    },
    async dropFolder(dir) {
      const before = await b.text('#given-summary');
      await driver.executeScript(`(${kFakeDrop})(arguments[0])`, treeOf(dir));
      await waitUntil(async () => (await b.text('#given-summary')) !== before, 'the dropped files');
    },
    click: (selector) => element(selector).click(),
    async select(selector, value) {
      await element(`${selector} option[value="${value}"]`).click();
    },
    focus: (selector) => driver.executeScript(`document.querySelector(arguments[0]).focus()`, selector),
    key: (key) => driver.switchTo().activeElement().then((el) => el.sendKeys(keys[key])),
    value: (selector) => driver.executeScript('return document.querySelector(arguments[0]).value', selector),
    checked: (selector) => driver.executeScript('return document.querySelector(arguments[0]).checked', selector),
    disabled: (selector) => driver.executeScript('return document.querySelector(arguments[0]).disabled', selector),
    hidden: (selector) => driver.executeScript('return document.querySelector(arguments[0]).hidden', selector),
    text: (selector) => driver.executeScript('return document.querySelector(arguments[0]).textContent', selector),
    activeId: () => evaluate('document.activeElement && document.activeElement.id'),
    labelled: () => evaluate(kLabelled),
    async tabOrder(n) {
      await evaluate('(document.activeElement && document.activeElement.blur(), true)');
      const ids = [];
      await driver.actions().sendKeys(Key.TAB).perform();
      ids.push(await b.activeId());
      for (let i = 1; i < n; ++i) {
        await driver.actions().sendKeys(Key.TAB).perform();
        ids.push(await b.activeId());
      }
      return ids;
    },
    waitDone: () => waitUntil(async () => (await evaluate('document.body.dataset.state')) === 'done', 'the run', 120000),
    waitText: (selector, text) => waitUntil(async () => (await b.text(selector)).includes(text), text),
    async screenshot(path) {
      writeFileSync(path, Buffer.from(await driver.takeScreenshot(), 'base64'));
    },
    async close() {
      await driver.quit();
      service.kill();
    },
    raw: {driver},
  };
  const collect = addCommon(b, evaluate, () => evaluateAsync(kLastDownload), requests, errors, () => []);
  return b;
}

function findMiniBrowser() {
  for (const dir of ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu', '/usr/lib']) {
    for (const version of ['webkit2gtk-4.1', 'webkit2gtk-4.0', 'webkitgtk-6.0']) {
      const path = join(dir, version, 'MiniBrowser');
      try {
        if (statSync(path).isFile()) return path;
      } catch (e) {}
    }
  }
  throw new Error('MiniBrowser not found');
}

export async function openBrowser(engine, work) {
  if (engine === 'chromium' || engine === 'firefox') return puppeteerBrowser(engine, work);
  if (engine === 'webkit') return webkitBrowser(work);
  throw new Error(`no engine ${engine}`);
}
