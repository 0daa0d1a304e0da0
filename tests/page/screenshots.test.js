'use strict';
// The pairing form and the projects view in the light and the dark scheme, with
// the Linux words: checks the scheme's colours and saves a screenshot of each
// to tests/artifacts/ for a person to look at.

const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession, service, pairedStatus } = require('./harness');

const ARTIFACTS = path.join(__dirname, '..', 'artifacts');

let session;
before(async () => {
  session = await startSession({ platform: 'linux' });
  await session.page.setViewportSize({ width: 760, height: 900 });
  fs.mkdirSync(ARTIFACTS, { recursive: true });
});
after(() => session.browser.close());

const STOREFRONT = { id: 'p-store', name: 'Harbor Storefront' };
const INTERNAL = { id: 'p-internal', name: 'Internal tools' };
const STATUS = pairedStatus([
  service('pay', { product: STOREFRONT, vendorName: 'Northwind Payments', satisfiedBy: 'cred-pay', mappingComplete: true,
    label: 'Harbor Ltd · Live store' }),
  service('mail', { product: STOREFRONT, vendorName: 'Bluefin Mail', tokenUrl: 'https://bluefin.example/tokens' }),
  service('stats', { product: STOREFRONT, vendorName: 'Larkspur Analytics' }),
  service('cloud', { product: INTERNAL, vendorName: 'Quarry Cloud', satisfiedBy: 'cred-cloud',
    tokenUrl: 'https://quarry.example/keys' }),
  service('uptime', { product: INTERNAL, vendorName: 'Tern Status', satisfiedBy: 'cred-tern', mappingComplete: true,
    label: 'Ops team' }),
]);

// Every kind of row: complete, token form with an error, picker, saved connection.
async function drawProjects(setup, page) {
  await setup.openWith(STATUS);
  await page.fill('[data-token="mail"]', 'expired-token');
  await page.click('[data-connect="mail"]');
  await setup.fail('discover_service', 'The vendor refused this token: it has expired.');
  await page.fill('[data-token="stats"]', 'token');
  await page.click('[data-connect="stats"]');
  await setup.answer('discover_service', {
    identity: 'finance@harbor.example',
    accounts: [
      { id: 'org-1', name: 'Harbor Ltd', resources: [{ id: 'w1', name: 'harbor.example' }, { id: 'w2', name: 'Blog' }] },
      { id: 'org-2', name: 'Harbor Labs', resources: [] },
    ],
  });
}

// Texts drawn with less contrast against what lies behind them than WCAG's
// AA asks (4.5:1; 3:1 for large text), as "text (ratio)". The background
// is each ancestor's colour laid over the next, down to the page's.
function lowContrast() {
  const channels = (css) => {
    const m = css.match(/rgba?\(([\d.]+),? ([\d.]+),? ([\d.]+)(?:,? \/? ?([\d.]+))?\)/);
    return m ? [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])] : null;
  };
  const over = (top, bottom) => top.slice(0, 3).map((c, i) => c * top[3] + bottom[i] * (1 - top[3])).concat(1);
  const luminance = (rgb) => {
    const [r, g, b] = rgb.slice(0, 3).map((c) => {
      const v = c / 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const behind = (element) => {
    const layers = [];
    for (let e = element; e; e = e.parentElement) layers.push(channels(getComputedStyle(e).backgroundColor));
    let colour = channels(getComputedStyle(document.body).backgroundColor);
    for (const layer of layers.reverse()) if (layer && layer[3] > 0) colour = over(layer, colour);
    return colour;
  };
  const low = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement;
    if (!node.textContent.trim() || !element.checkVisibility()) continue;
    const style = getComputedStyle(element);
    const fore = over(channels(style.color), behind(element));
    const [a, b] = [luminance(fore), luminance(behind(element))];
    const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    if (ratio < (large ? 3 : 4.5)) low.push(`${node.textContent.trim()} (${ratio.toFixed(2)})`);
  }
  return low;
}

const SCHEMES = [
  { scheme: 'light', background: 'rgb(246, 246, 247)', text: 'rgb(22, 22, 25)', good: 'rgb(22, 132, 84)', bad: 'rgb(207, 52, 52)',
    line: 'rgb(222, 222, 226)' },
  { scheme: 'dark', background: 'rgb(17, 17, 20)', text: 'rgb(246, 246, 247)', good: 'rgb(82, 199, 139)', bad: 'rgb(255, 116, 116)',
    line: 'rgb(53, 53, 59)' },
];

for (const s of SCHEMES) {
  test(`the projects view in the ${s.scheme} scheme`, async () => {
    const { page, setup } = session;
    await page.emulateMedia({ colorScheme: s.scheme });
    await drawProjects(setup, page);
    const color = (selector, property) => page.locator(selector).first()
      .evaluate((el, p) => getComputedStyle(el)[p], property);
    assert.equal(await color('body', 'backgroundColor'), s.background);
    assert.equal(await color('body', 'color'), s.text);
    assert.equal(await color('.primary', 'backgroundColor'), s.text);
    assert.equal(await color('.primary', 'color'), s.background);
    assert.equal(await color('.state.good', 'color'), s.good);
    assert.equal(await color('.error', 'color'), s.bad);
    assert.deepEqual(await page.evaluate(lowContrast), []);
    await page.screenshot({ path: path.join(ARTIFACTS, `page-${s.scheme}.png`), fullPage: true });
  });

  test(`the pairing form in the ${s.scheme} scheme`, async () => {
    const { page, setup } = session;
    await page.emulateMedia({ colorScheme: s.scheme });
    await setup.openWith({ server: { checked: false } });
    await setup.submitPairing('', '');
    assert.equal(await page.locator('.pair h2').innerText(), 'Connect this computer');
    assert.equal(await page.locator('.lede').innerText(), 'Connect services once. Credentials stay in this computer’s keyring.');
    const color = (selector, property) => page.locator(selector).first()
      .evaluate((el, p) => getComputedStyle(el)[p], property);
    assert.equal(await color('.pair', 'borderTopColor'), s.line);
    assert.equal(await color('.pair .error', 'color'), s.bad);
    assert.deepEqual(await page.evaluate(lowContrast), []);
    await page.screenshot({ path: path.join(ARTIFACTS, `pairing-${s.scheme}.png`), fullPage: true });
  });
}
