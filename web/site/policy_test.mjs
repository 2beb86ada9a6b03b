// SPDX-License-Identifier: MIT
import assert from 'node:assert/strict';
import {test} from 'node:test';
import {hostedPage, scriptHash, widenPolicy} from './policy.mjs';

const kHash = "'sha256-AAAA'";

test('the policy gains exactly the worker, manifest and icons of its own folder and the script', () => {
  for (const [policy, widened] of [
    [
      "default-src 'none'; script-src 'sha256-P' 'wasm-unsafe-eval'; style-src 'sha256-S'; worker-src blob:; img-src data:; connect-src 'none'",
      "default-src 'none'; script-src 'sha256-P' 'wasm-unsafe-eval' 'sha256-AAAA'; style-src 'sha256-S'; worker-src blob: 'self'; " +
        "img-src data: 'self'; connect-src 'none'; manifest-src 'self'",
    ],
    // Missing directives start as what they fell back to; 'none' goes
    // once something is allowed; a source present is not added twice.
    [
      "default-src 'none'; script-src 'sha256-P'",
      "default-src 'none'; script-src 'sha256-P' 'sha256-AAAA'; worker-src 'sha256-P' 'self'; manifest-src 'self'; img-src 'self'",
    ],
    [
      "default-src 'self' blob:",
      "default-src 'self' blob:; worker-src 'self' blob:; script-src 'self' blob: 'sha256-AAAA'; manifest-src 'self' blob:; img-src 'self' blob:",
    ],
    [
      "Default-Src 'none';  SCRIPT-SRC 'sha256-P' ; child-src blob:; manifest-src 'none';",
      "default-src 'none'; script-src 'sha256-P' 'sha256-AAAA'; child-src blob:; manifest-src 'self'; worker-src blob: 'self'; img-src 'self'",
    ],
    // Nothing restricts what has nothing to fall back to.
    ['style-src x', "style-src x"],
  ]) {
    assert.equal(widenPolicy(policy, kHash), widened, policy);
  }
});

const page = (meta, tail = '</body>\n</html>\n') =>
  `<!DOCTYPE html>\n<html>\n<head>\n${meta}\n<title>t</title>\n</head>\n<body>\n<script>page()</script>\n${tail}`;

test('the hosted page is the page with its policy widened and the script last in the body', () => {
  const registration = "register('sw.js');";
  const hosted = hostedPage(page(`<meta http-equiv="Content-Security-Policy" content="script-src 'sha256-P'">`), registration);
  assert.equal(
    hosted,
    page(
      `<meta http-equiv="Content-Security-Policy" content="script-src 'sha256-P' ${scriptHash(registration)}; worker-src 'sha256-P' 'self'">`,
      `<script>${registration}</script>\n</body>\n</html>\n`,
    ),
  );
  // The meta element found by its parts, in another order and quoting.
  const other = hostedPage(page(`<META content="script-src x" HTTP-EQUIV='content-security-policy'/>`), registration);
  assert.ok(other.includes(`<META content="script-src x ${scriptHash(registration)}; worker-src x 'self'" HTTP-EQUIV='content-security-policy'/>`));
});

test('a page the hosted page cannot be made from is refused, saying why', () => {
  const csp = `<meta http-equiv="Content-Security-Policy" content="script-src x">`;
  for (const [html, registration, message] of [
    [page('<meta charset="utf-8">'), 'r()', /0 Content-Security-Policy meta elements/],
    [page(csp + csp), 'r()', /2 Content-Security-Policy meta elements/],
    [page(`<meta http-equiv="Content-Security-Policy" content='script-src x'>`), 'r()', /no content="/],
    [page(csp, '</html>'), 'r()', /no <\/body>/],
    [page(csp + '<link rel="manifest" href="m.json">'), 'r()', /links a manifest already/],
    [page(csp), 'r("</script>")', /closing tag/],
  ]) {
    assert.throws(() => hostedPage(html, registration), message);
  }
});
