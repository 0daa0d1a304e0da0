'use strict';
// The word sets: the texts that name the machine, its secret store or where
// the app lives follow the platform the desktop names before the page's
// script runs. No name, or one the page does not know, keeps the macOS set.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { PAGE_URL, launchBrowser, newSetupPage, SetupPage } = require('./harness');

let browser;
before(async () => { browser = await launchBrowser(); });
after(() => browser.close());

const MACOS = {
  lede: 'Connect services once. Credentials stay in this Mac’s Keychain.',
  pairHeading: 'Connect this Mac',
  pairHelp: 'Link the menu bar app to your private Kestrove dashboard. Automatic cost collection is enabled when it connects.',
  pairButton: 'Connect Mac',
  noBridge: 'Open this window from the Kestrove menu bar app.',
};
const LINUX = {
  lede: 'Connect services once. Credentials stay in this computer’s keyring.',
  pairHeading: 'Connect this computer',
  pairHelp: 'Link the tray app to your private Kestrove dashboard. Automatic cost collection is enabled when it connects.',
  pairButton: 'Connect computer',
  noBridge: 'Open this window from the Kestrove tray app.',
};

const SETS = [
  { name: 'no platform named', platform: undefined, words: MACOS },
  { name: 'macos', platform: 'macos', words: MACOS },
  { name: 'linux', platform: 'linux', words: LINUX },
  { name: 'an unknown platform', platform: 'plan9', words: MACOS },
];

// Runs in the page before its script: records the header's text in every
// frame drawn until the document has loaded.
function recordFrames() {
  window.__ledeFrames = [];
  const record = () => {
    const lede = document.querySelector('header .lede');
    window.__ledeFrames.push(lede ? lede.textContent : '');
    if (document.readyState !== 'complete') requestAnimationFrame(record);
    else window.__framesDone = true;
  };
  requestAnimationFrame(record);
}

async function withPage(options, body) {
  const page = await newSetupPage(browser, options);
  try {
    await body(page);
  } finally {
    await page.close();
  }
}

for (const s of SETS) {
  test(`${s.name}: no frame shows other words in the header, and the pairing form uses its words`, async () => {
    await withPage({ platform: s.platform }, async (page) => {
      await page.addInitScript(recordFrames);
      const setup = new SetupPage(page);
      await setup.open();
      await page.waitForFunction(() => window.__framesDone === true);
      const frames = await page.evaluate(() => window.__ledeFrames);
      assert.ok(frames.length > 0);
      for (const lede of frames) assert.ok(lede === '' || lede === s.words.lede, `a frame showed "${lede}"`);
      assert.equal(frames.at(-1), s.words.lede);
      assert.equal(await page.locator('header p.lede').innerText(), s.words.lede);

      await setup.answer('collector_status', { server: { checked: false } });
      const form = page.locator('#content > section.pair');
      assert.equal(await form.locator('h2').innerText(), s.words.pairHeading);
      assert.equal(await form.locator('p.help').innerText(), s.words.pairHelp);
      assert.equal(await form.locator('[data-pair]').innerText(), s.words.pairButton);
      await setup.submitPairing('https://app.kestrove.com', 'tok');
      assert.equal(await form.locator('[data-pair]').innerText(), 'Connecting…');
      await setup.fail('pair_collector', 'refused');
      assert.equal(await form.locator('[data-pair]').innerText(), s.words.pairButton);
    });
  });

  test(`${s.name}: outside the app the page names where to open it from`, async () => {
    await withPage({ platform: s.platform, bridge: false }, async (page) => {
      await page.goto(PAGE_URL);
      assert.equal(await page.locator('#content').textContent(), s.words.noBridge);
    });
  });
}

test('linux: no view a user reads names the Mac, its Keychain or a menu bar', async () => {
  await withPage({ platform: 'linux' }, async (page) => {
    const setup = new SetupPage(page);
    const views = [
      { server: { checked: false } },
      { server: { checked: true, ok: true, services: [] } },
      { server: { checked: true, ok: true, services: [
        { id: 's1', product: { id: 'p', name: 'Shop' }, vendorName: 'Corvid', tokenUrl: 'https://corvid.example/t' },
        { id: 's2', product: { id: 'p', name: 'Shop' }, vendorName: 'Skiff', satisfiedBy: 'cred' },
        { id: 's3', product: { id: 'p', name: 'Shop' }, vendorName: 'Tern', satisfiedBy: 'c', mappingComplete: true, label: 'Ops' },
      ] } },
    ];
    for (const status of views) {
      await setup.openWith(status);
      const folded = page.locator('details > summary');
      if (await folded.count() > 0) await folded.first().click();
      const shown = await page.locator('body').innerText();
      for (const word of [/\bMac\b/, /Keychain/i, /menu bar/i]) {
        assert.doesNotMatch(shown, word, JSON.stringify(status).slice(0, 60));
      }
    }
  });
});
