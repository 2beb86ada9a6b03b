import {openBrowser} from './browsers.mjs';
import {mkdtempSync} from 'node:fs';
const engine = process.argv[2];
const b = await openBrowser(engine, mkdtempSync('/tmp/bigp-'));
try {
  await b.open('file:///tmp/big-page.html');
  await b.giveFiles('#files', ['/tmp/bigf/BIG.MBM', '/tmp/bigf/MBDRV.BIN']);
  const t0 = Date.now();
  await b.click('#convert');
  await b.waitDone();
  console.log(engine, Date.now() - t0, 'ms', await b.evaluate(`document.querySelector('#rows').textContent.slice(0, 120)`));
} finally { await b.close(); }
