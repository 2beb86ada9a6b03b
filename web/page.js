// SPDX-License-Identifier: MIT
// The page: gathers the tree the user gives, runs the program in the
// worker, shows what it did and hands out the outputs. It decides nothing
// of the conversion: the program finds the driver, the kits and the names.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  // Rows shown at once in a large run; the rest behind "Show all songs".
  const kRowsShown = 500;
  const kDevices = {0: 'msxaudio', 1: 'msxmusic', 2: 'both', 3: 'stereo'};
  const kTimings = {50: 'PAL', 60: 'NTSC'};

  // The tree given: path (with "/" between folders) -> File.
  const given = new Map();
  let remembered = null; // {name, bytes} from IndexedDB
  let worker = null;
  let running = false;
  let zip_blob = null;
  let all_rows = [];

  // == the remembered driver (IndexedDB)
  function openStore() {
    return new Promise((resolve, reject) => {
      const request = indexedDB.open('ksspack', 1);
      request.onupgradeneeded = () => request.result.createObjectStore('driver');
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  }
  async function storeDo(mode, action) {
    const db = await openStore();
    try {
      return await new Promise((resolve, reject) => {
        const tx = db.transaction('driver', mode);
        const request = action(tx.objectStore('driver'));
        tx.oncomplete = () => resolve(request.result);
        tx.onerror = () => reject(tx.error);
      });
    } finally {
      db.close();
    }
  }
  const loadRemembered = () => storeDo('readonly', (s) => s.get('driver'));
  const saveRemembered = (driver) => storeDo('readwrite', (s) => s.put(driver, 'driver'));
  const forgetRemembered = () => storeDo('readwrite', (s) => s.delete('driver'));

  function showRemembered() {
    $('driver-status').textContent = remembered
      ? `A driver is remembered in this browser: ${remembered.name}, ${remembered.bytes.length} bytes. ` +
        'It is used when the files you give hold none.'
      : 'No driver is remembered in this browser.';
    $('forget').disabled = !remembered;
  }

  // == the tree given
  // The folder the program runs in: the top of the tree, or the one
  // folder given when it is all that was given.
  function topFolder() {
    let top = null;
    for (const path of given.keys()) {
      const slash = path.indexOf('/');
      if (slash < 0) return '';
      const first = path.slice(0, slash);
      if (top !== null && first !== top) return '';
      top = first;
    }
    return top === null ? '' : top;
  }

  function isSong(path) {
    return /\.mbm$/i.test(path);
  }

  function treeFiles() {
    const top = topFolder();
    const cut = top ? top.length + 1 : 0;
    const files = [];
    for (const [path, file] of given) files.push({path: path.slice(cut), file});
    files.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    return {top, files};
  }

  function showGiven() {
    const {top, files} = treeFiles();
    const songs = files.filter((f) => isSong(f.path)).length;
    if (given.size === 0) {
      $('given-summary').textContent = 'Nothing given yet.';
    } else {
      $('given-summary').textContent =
        `${files.length} file${files.length === 1 ? '' : 's'} given, ${songs} song${songs === 1 ? '' : 's'} (.MBM)` +
        (top ? `, in the folder ${top}.` : '.');
    }
    $('clear').disabled = given.size === 0 || running;
    // Convert stays usable during a run (a click then does nothing), so
    // that the keyboard's place is kept.
    $('convert').disabled = songs === 0;
    $('convert').setAttribute('aria-busy', running ? 'true' : 'false');
  }

  function addFile(path, file) {
    given.set(path.replace(/^\/+/, ''), file);
  }

  // Folders dropped: every file below them, with its path.
  function readEntries(reader) {
    return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
  }
  async function addEntry(entry, prefix) {
    if (entry.isFile) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      addFile(prefix + entry.name, file);
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await readEntries(reader);
        if (batch.length === 0) break;
        for (const child of batch) await addEntry(child, prefix + entry.name + '/');
      }
    }
  }

  // The same through the File System Access handles (Chromium): its
  // older entries cannot read a folder dropped on a page opened from disk.
  async function addHandle(handle, prefix) {
    if (handle.kind === 'file') {
      addFile(prefix + handle.name, await handle.getFile());
    } else {
      // The folder's files at once: one by one, each waits for the last.
      const children = [];
      for await (const child of handle.values()) children.push(child);
      await Promise.all(children.map((child) => addHandle(child, prefix + handle.name + '/')));
    }
  }

  async function onDrop(event) {
    event.preventDefault();
    $('drop').classList.remove('over');
    if (running) return;
    // Everything is taken from the items now: they are gone after the event.
    const dropped = [];
    const items = event.dataTransfer.items;
    for (let i = 0; items && i < items.length; ++i) {
      const item = items[i];
      if (item.kind !== 'file') continue;
      dropped.push({
        handle: item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null,
        entry: item.webkitGetAsEntry ? item.webkitGetAsEntry() : null,
        file: item.getAsFile ? item.getAsFile() : null,
      });
    }
    if (!items) for (const file of event.dataTransfer.files) dropped.push({file});
    let failed = 0;
    for (const d of dropped) {
      try {
        const handle = d.handle ? await d.handle : null;
        if (handle) await addHandle(handle, '');
        else if (d.entry) await addEntry(d.entry, '');
        else if (d.file) addFile(d.file.name, d.file);
      } catch (error) {
        failed += 1;
      }
    }
    showGiven();
    if (failed) $('status').textContent = `${failed} of the things dropped could not be read; give them with the buttons above.`;
  }

  // == the run
  function workerScript() {
    const source = $('worker-source').textContent;
    return URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
  }

  // The files' bytes, read here: WebKit lets a worker read none of them.
  async function readFiles(files) {
    const out = [];
    const kAtOnce = 256;
    for (let i = 0; i < files.length; i += kAtOnce) {
      const part = files.slice(i, i + kAtOnce);
      const bytes = await Promise.all(part.map((f) => f.file.arrayBuffer()));
      part.forEach((f, j) => out.push({path: f.path, bytes: new Uint8Array(bytes[j])}));
    }
    return out;
  }

  // The program's lines, decoded (an undecodable byte shows as U+FFFD).
  const decoder = new TextDecoder('utf-8');
  function lines(bytes) {
    const text = decoder.decode(bytes);
    return text === '' ? [] : text.replace(/\n$/, '').split('\n');
  }

  // A stored zip of the outputs, made of Blobs: each entry's header, its
  // name (UTF-8, so flagged) and the output's own Blob; then the central
  // directory. Made on Unix (so unpackers take the names as UTF-8).
  function zipOf(entries) {
    const parts = [];
    const central = [];
    let offset = 0;
    const encoder = new TextEncoder();
    const header = (size, fill) => {
      const bytes = new Uint8Array(size);
      fill(new DataView(bytes.buffer));
      return bytes;
    };
    for (const e of entries) {
      const name = encoder.encode(e.path);
      const fields = (v, at) => {
        v.setUint16(at, 20, true); // version needed
        v.setUint16(at + 2, 0x0800, true); // UTF-8 names
        v.setUint16(at + 4, 0, true); // stored
        v.setUint16(at + 6, 0, true); // time
        v.setUint16(at + 8, 0x21, true); // 1980-01-01
        v.setUint32(at + 10, e.crc, true);
        v.setUint32(at + 14, e.size, true);
        v.setUint32(at + 18, e.size, true);
        v.setUint16(at + 22, name.length, true);
      };
      parts.push(header(30, (v) => {
        v.setUint32(0, 0x04034b50, true);
        fields(v, 4);
      }), name, e.blob);
      central.push(header(46, (v) => {
        v.setUint32(0, 0x02014b50, true);
        v.setUint16(4, 0x0314, true); // made by Unix
        fields(v, 6);
        v.setUint32(38, 0o100644 << 16, true);
        v.setUint32(42, offset, true);
      }), name);
      offset += 30 + name.length + e.size;
    }
    const central_size = central.reduce((n, part) => n + part.length, 0);
    const end = header(22, (v) => {
      v.setUint32(0, 0x06054b50, true);
      v.setUint16(8, entries.length, true);
      v.setUint16(10, entries.length, true);
      v.setUint32(12, central_size, true);
      v.setUint32(16, offset, true);
    });
    return new Blob([...parts, ...central, end], {type: 'application/zip'});
  }

  function hasDriverAtTop(files) {
    return files.some((f) => /^(mbdrv\.bin|mbr143\.001)$/i.test(f.path));
  }

  async function startRun() {
    if (running) return;
    const {files} = treeFiles();
    const songs = files.filter((f) => isSong(f.path)).map((f) => f.path);
    if (songs.length === 0) return;
    running = true;
    document.body.dataset.state = 'running';
    zip_blob = null;
    showGiven();
    $('results').hidden = true;
    $('download-zip').disabled = true;
    $('progress').max = songs.length;
    $('progress').value = 0;
    $('status').textContent = `Converting ${songs.length} song${songs.length === 1 ? '' : 's'}…`;
    if (worker) worker.terminate();
    worker = new Worker(workerScript());
    const device = Number($('device').value);
    const sync = Number($('sync').value);
    const remember = $('remember').checked;
    const args = ['-d', String(device), '-s', String(sync), ...songs];
    const driver = hasDriverAtTop(files) || !remembered ? null : {name: remembered.name, bytes: remembered.bytes.slice()};
    const rows = [];
    let tree = null;
    worker.onmessage = async (event) => {
      const m = event.data;
      if (m.type === 'error') {
        stopped(m.message);
      } else if (m.type === 'progress') {
        $('progress').value = m.done;
        $('status').textContent = `Converting: ${m.done} of ${m.total} songs…`;
      } else if (m.type === 'song') {
        // Into the browser's blob store at once: the page keeps no copy.
        const output = m.output ? {path: m.output.path, size: m.output.bytes.length, crc: m.output.crc,
          blob: new Blob([m.output.bytes])} : null;
        rows.push({path: m.song, messages: lines(m.messages), output, title: m.title, kit: m.kit});
      } else if (m.type === 'done') {
        running = false;
        worker.terminate();
        worker = null;
        $('progress').value = songs.length;
        const outputs = rows.filter((r) => r.output).map((r) => r.output);
        zip_blob = outputs.length ? zipOf(outputs) : null;
        let kept = null;
        const used = m.driver && m.driver.path && tree ? tree.find((f) => f.path === m.driver.path) : null;
        if (remember && used) {
          const name = used.path;
          try {
            await saveRemembered({name, bytes: used.bytes});
            remembered = {name, bytes: used.bytes};
            showRemembered();
          } catch (error) {
            kept = 'This browser keeps no data for this page (a private window, or a page opened from disk): the driver is not remembered.';
          }
        }
        const before = lines(m.before);
        const log = [...before, ...rows.flatMap((r) => r.messages)].map((l) => l + '\n').join('');
        showResults({status: m.status, rows, before, log, args,
          driverSource: m.driver ? (m.driver.remembered ? 'remembered' : 'tree') : null}, device, sync);
        if (kept) $('driver-status').textContent = kept;
        showGiven();
        document.body.dataset.state = 'done';
      }
    };
    const stopped = (why) => {
      running = false;
      $('status').textContent = 'The conversion stopped: ' + why;
      showGiven();
      document.body.dataset.state = 'failed';
    };
    worker.onerror = (event) => stopped(event.message);
    try {
      tree = await readFiles(files);
    } catch (error) {
      stopped(`the files could not be read (${error}). Give them again.`);
      return;
    }
    // The driver's bytes are kept for Remember: the tree's are handed over.
    const copies = tree.map((f) => ({path: f.path, bytes: f.bytes}));
    tree = tree.map((f) => (hasDriverAtTop([f]) ? {path: f.path, bytes: f.bytes.slice()} : {path: f.path}));
    worker.postMessage({type: 'run', files: copies, args, songs, driver}, copies.map((f) => f.bytes.buffer));
  }

  // == results
  function titleText(bytes) {
    if (!bytes) return '';
    let text = '';
    for (const b of bytes) {
      if (b === 0) break;
      text += b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '\u00b7';
    }
    return text.trim();
  }

  // A message of the program and what it means, in plain words.
  function explain(line, row, status) {
    const m = /^(load|format) error\((.*)\)\.$/.exec(line);
    if (!m) return '';
    const [, kind, path] = m;
    if (status === 1) return 'No driver was found: see above.';
    if (path === row.path) {
      return kind === 'load'
        ? 'The song could not be read: it is missing, not a file, or shorter than the 512 bytes of the smallest MBM song. No KSS file was written.'
        : 'This file is not an MBM song (it starts with the byte FF). No KSS file was written.';
    }
    if (/\.mbk$/i.test(path)) {
      return kind === 'load'
        ? 'No usable kit of this name: it is missing, or shorter than the 32,824 bytes of a kit. ksspack looks for the next one.'
        : 'This kit is not in the form of a kit.';
    }
    return 'The KSS file could not be written: a folder of that name is in the way, another song of this run has that output, or the name is the song itself.';
  }


  function cell(tr, text, cls) {
    const td = document.createElement('td');
    if (text !== undefined) td.textContent = text;
    if (cls) td.className = cls;
    tr.appendChild(td);
    return td;
  }

  function rowElement(row, index, device, sync, status) {
    const tr = document.createElement('tr');
    if (row.messages.length) tr.className = row.output ? 'warn' : 'fail';
    cell(tr, row.path, 'path');
    cell(tr, titleText(row.title));
    cell(tr, `${device} (${kDevices[device]})`);
    cell(tr, `${sync} (${kTimings[sync]})`);
    cell(tr, row.kit || 'none');
    const out = cell(tr);
    if (row.output) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'download';
      button.textContent = `Download ${row.output.path}`;
      button.dataset.index = String(index);
      button.dataset.path = row.output.path;
      out.appendChild(button);
      out.appendChild(document.createTextNode(` ${row.output.size.toLocaleString('en')} bytes`));
    } else {
      out.textContent = 'not written';
    }
    const msgs = cell(tr, undefined, 'messages');
    for (const line of row.messages) {
      const p = document.createElement('p');
      const code = document.createElement('code');
      code.textContent = line;
      p.appendChild(code);
      const why = explain(line, row, status);
      if (why) p.appendChild(document.createTextNode(' ' + why));
      msgs.appendChild(p);
    }
    if (!row.messages.length) msgs.textContent = row.output ? 'converted' : '';
    return tr;
  }

  function quoteArg(arg) {
    return /^[A-Za-z0-9_.,+\/:=@%-]+$/.test(arg) ? arg : "'" + arg.replace(/'/g, "'\\''") + "'";
  }

  function showRows(limit) {
    const tbody = $('rows');
    tbody.textContent = '';
    const fragment = document.createDocumentFragment();
    const shown = Math.min(limit, all_rows.rows.length);
    for (let i = 0; i < shown; ++i) {
      fragment.appendChild(rowElement(all_rows.rows[i], i, all_rows.device, all_rows.sync, all_rows.status));
    }
    tbody.appendChild(fragment);
    $('more-rows').hidden = shown === all_rows.rows.length;
  }

  function showResults(m, device, sync) {
    // Rows with messages first when not all are shown.
    let rows = m.rows;
    if (rows.length > kRowsShown) {
      rows = rows.filter((r) => r.messages.length).concat(rows.filter((r) => !r.messages.length));
    }
    all_rows = {rows, device, sync, status: m.status};
    const written = m.rows.filter((r) => r.output).length;
    const noted = m.rows.filter((r) => r.messages.length).length;
    $('no-driver').hidden = m.status !== 1;
    let summary;
    if (m.status === 1) {
      summary = 'Nothing was converted: no driver was found.';
    } else {
      summary = `${written} of ${m.rows.length} song${m.rows.length === 1 ? '' : 's'} converted` +
        (noted ? `, ${noted} with messages.` : '.') +
        (m.driverSource === 'remembered' ? ' The driver remembered in this browser was used.' : '');
    }
    $('run-summary').textContent = summary;
    const before = $('run-messages');
    before.textContent = '';
    for (const line of m.before) {
      const p = document.createElement('p');
      const code = document.createElement('code');
      code.textContent = line;
      p.appendChild(code);
      if (line === 'load error(MBDRV.BIN).' && m.status === 1) {
        p.appendChild(document.createTextNode(' No driver was found in what you gave, nor one remembered here.'));
      }
      before.appendChild(p);
    }
    before.hidden = m.before.length === 0;
    $('results').dataset.status = String(m.status);
    $('command').dataset.args = JSON.stringify(m.args);
    $('status').textContent = summary;
    $('command').textContent = '$ ksspack ' + m.args.map(quoteArg).join(' ');
    $('log').textContent = m.log;
    $('log').hidden = m.log === '';
    showRows(kRowsShown);
    $('download-zip').disabled = !zip_blob || written === 0;
    $('results').hidden = false;
  }

  function download(blob, name) {
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    a.hidden = true;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // == wiring
  $('files').addEventListener('change', (event) => {
    for (const file of event.target.files) addFile(file.name, file);
    event.target.value = '';
    showGiven();
  });
  $('folder').addEventListener('change', (event) => {
    for (const file of event.target.files) addFile(file.webkitRelativePath || file.name, file);
    event.target.value = '';
    showGiven();
  });
  const drop = $('drop');
  for (const name of ['dragenter', 'dragover']) {
    drop.addEventListener(name, (event) => {
      event.preventDefault();
      drop.classList.add('over');
    });
  }
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', onDrop);
  // A drop beside the zone opens nothing.
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => event.preventDefault());
  $('clear').addEventListener('click', () => {
    given.clear();
    showGiven();
  });
  $('convert').addEventListener('click', startRun);
  $('forget').addEventListener('click', async () => {
    await forgetRemembered();
    remembered = null;
    $('remember').checked = false;
    showRemembered();
  });
  $('download-zip').addEventListener('click', () => {
    if (zip_blob) download(zip_blob, 'ksspack-output.zip');
  });
  $('rows').addEventListener('click', (event) => {
    const button = event.target.closest('button.download');
    if (!button) return;
    const output = all_rows.rows[Number(button.dataset.index)].output;
    const path = output.path;
    download(new Blob([output.blob], {type: 'application/octet-stream'}), path.slice(path.lastIndexOf('/') + 1));
  });
  $('show-all').addEventListener('click', () => showRows(Infinity));

  loadRemembered()
    .then((driver) => {
      remembered = driver || null;
      showRemembered();
    })
    .catch(() => showRemembered());
  showGiven();
})();
