// SPDX-License-Identifier: MIT
// The hosted page made from the single-file page: its
// Content-Security-Policy widened by exactly what a service worker and a
// manifest (with its icons) of its own folder need, and the registration
// script added, which links the manifest when the page is served.
// Everything else stays as it is.
import {createHash} from 'node:crypto';

export const scriptHash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

// The directives that a missing one falls back to, in order.
const kFallbacks = {
  'script-src': ['default-src'],
  'worker-src': ['child-src', 'script-src', 'default-src'],
  'manifest-src': ['default-src'],
  'img-src': ['default-src'],
};

// policy: the text of a Content-Security-Policy. Adds `source` to the
// directive `name`: a missing directive is first made as a copy of the one
// it falls back to, so that it allows what it allowed before, plus
// `source`; with nothing to fall back to, everything is allowed already.
function allow(directives, name, source) {
  let directive = directives.find((d) => d[0] === name);
  if (!directive) {
    const from = kFallbacks[name].map((f) => directives.find((d) => d[0] === f)).find(Boolean);
    if (!from) return;
    directive = [name, ...from.slice(1)];
    directives.push(directive);
  }
  if (directive.includes(source)) return;
  const none = directive.indexOf("'none'");
  if (none > 0) directive.splice(none, 1);
  directive.push(source);
}

export function widenPolicy(policy, registrationHash) {
  const directives = policy
    .split(';')
    .map((d) => d.trim().split(/\s+/))
    .filter((d) => d[0] !== '');
  for (const d of directives) d[0] = d[0].toLowerCase();
  // The worker first: it may fall back to script-src as it was.
  allow(directives, 'worker-src', "'self'");
  allow(directives, 'script-src', registrationHash);
  allow(directives, 'manifest-src', "'self'");
  // The manifest's icons, which the browser loads as the page's images.
  allow(directives, 'img-src', "'self'");
  return directives.map((d) => d.join(' ')).join('; ');
}

const kMeta = /<meta\b[^>]*>/gi;
const kEquiv = /\bhttp-equiv\s*=\s*(["']?)content-security-policy\1(?=[\s/>])/i;
const kContent = /(\bcontent\s*=\s*")([^"]*)(")/i;

// page: the single-file page's HTML; registration: the script's text.
// Returns the hosted page, or throws saying what it did not find.
export function hostedPage(page, registration) {
  if (/<\/script/i.test(registration)) throw new Error('the registration script holds a closing tag');
  if (/<link\b[^>]*\brel\s*=\s*["']?manifest/i.test(page)) throw new Error('the page links a manifest already');
  const metas = [...page.matchAll(kMeta)].filter((m) => kEquiv.test(m[0]));
  if (metas.length !== 1) throw new Error(`the page has ${metas.length} Content-Security-Policy meta elements, not one`);
  const meta = metas[0];
  const content = kContent.exec(meta[0]);
  if (!content) throw new Error('the Content-Security-Policy meta element has no content="..."');
  const widened = meta[0].replace(kContent, (all, open, policy, close) =>
    open + widenPolicy(policy.replace(/&#39;/g, "'"), scriptHash(registration)) + close);
  const body = page.toLowerCase().lastIndexOf('</body>');
  if (body < 0) throw new Error('the page has no </body>');
  const end = meta.index + meta[0].length;
  return (
    page.slice(0, meta.index) +
    widened +
    page.slice(end, body) +
    `<script>${registration}</script>\n` +
    page.slice(body)
  );
}
