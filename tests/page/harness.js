'use strict';
// Drives web/index.html in headless Chromium with a stub of the native bridge.
//
// The stub records every invoke() call and leaves its promise pending until the
// test answers it, so a test can look at the page while a call is in flight.

const path = require('node:path');
const assert = require('node:assert/strict');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');

const PAGE_URL = pathToFileURL(path.join(__dirname, '..', '..', 'web', 'index.html')).href;

const LAUNCH_OPTIONS = {
  executablePath: '/usr/bin/chromium',
  args: [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
  ],
};

function launchBrowser() {
  return chromium.launch(LAUNCH_OPTIONS);
}

// Runs in the page before its own script. keyring_notice and
// settings_notice, which the page asks beside every status, are answered at
// once with window.__keyringNotice and window.__settingsNotice (null unless
// a test sets them) and counted apart from the other calls.
function installStubBridge() {
  const calls = [];
  const settle = [];
  window.__stubBridge = {
    calls,
    noticeCalls: 0,
    settingsNoticeCalls: 0,
    // how: 'resolve', 'reject', or 'error' (reject with an Error made of value).
    answer(index, how, value) {
      const { resolve, reject } = settle[index];
      if (how === 'resolve') resolve(value);
      else reject(how === 'error' ? new Error(value) : value);
      // Let the page's continuation (and its render) run before returning.
      return new Promise((done) => setTimeout(done, 0));
    },
  };
  window.kestroveBridge = {
    invoke(command, args) {
      if (command === 'keyring_notice') {
        window.__stubBridge.noticeCalls += 1;
        return Promise.resolve(window.__keyringNotice === undefined ? null : window.__keyringNotice);
      }
      if (command === 'settings_notice') {
        window.__stubBridge.settingsNoticeCalls += 1;
        return Promise.resolve(window.__settingsNotice === undefined ? null : window.__settingsNotice);
      }
      calls.push({ command, args: args === undefined ? '(undefined)' : JSON.parse(JSON.stringify(args)) });
      return new Promise((resolve, reject) => settle.push({ resolve, reject }));
    },
  };
}

class SetupPage {
  constructor(page) {
    this.page = page;
    this.answered = 0;
  }

  // Loads the page afresh (all page state gone) and waits for its first call.
  async open() {
    this.answered = 0;
    await this.page.goto(PAGE_URL);
  }

  // Loads the page and answers its collector_status with `status`.
  async openWith(status) {
    await this.open();
    await this.answer('collector_status', status);
  }

  async calls() {
    return this.page.evaluate(() => window.__stubBridge.calls);
  }

  // The next unanswered call, after checking its command. The page makes its
  // calls inside the click that starts them, so the call is usually there.
  async nextCall(command) {
    const index = this.answered;
    const callAt = (n) => window.__stubBridge.calls[n] || null;
    let call = await this.page.evaluate(callAt, index);
    if (!call) {
      await this.page.waitForFunction((n) => window.__stubBridge.calls.length > n, index);
      call = await this.page.evaluate(callAt, index);
    }
    assert.equal(call.command, command, `call ${index} should be ${command}`);
    return { index, ...call };
  }

  async settleNext(command, how, value) {
    const call = await this.nextCall(command);
    this.answered += 1;
    await this.page.evaluate(([i, h, v]) => window.__stubBridge.answer(i, h, v), [call.index, how, value]);
    return call;
  }

  answer(command, value) {
    return this.settleNext(command, 'resolve', value);
  }

  // Answers with the value that `build(arg)` makes inside the page (for answers
  // too large to send over from the test).
  async answerBuilt(command, build, arg) {
    const call = await this.nextCall(command);
    this.answered += 1;
    await this.page.evaluate(
      `window.__stubBridge.answer(${call.index}, 'resolve', (${build})(${JSON.stringify(arg)}))`);
    return call;
  }

  // Rejects with `value` as it is (the bridge rejects with the failure text).
  fail(command, value) {
    return this.settleNext(command, 'reject', value);
  }

  // Fills the pairing form and presses its button.
  async submitPairing(serverUrl, token) {
    await this.page.fill('[data-server-url]', serverUrl);
    await this.page.fill('[data-device-token]', token);
    await this.page.click('[data-pair]');
  }

  // ---- reading the page --------------------------------------------------

  content() {
    return this.page.locator('#content');
  }

  text(selector = '#content') {
    return this.page.locator(selector).first().innerText();
  }

  async contentClass() {
    return this.page.locator('#content').getAttribute('class');
  }

  // The row of the service whose vendor name is exactly `vendor`.
  service(vendor) {
    return this.page.locator('.service').filter({
      has: this.page.locator('.service-name').getByText(vendor, { exact: true }),
    });
  }

  texts(selector) {
    return this.page.locator(selector).allInnerTexts();
  }
}

// Runs in the page before its own script, as the desktop does: names the
// word set the page should use.
function installPlatform(platform) {
  Object.defineProperty(window, 'kestrovePlatform', { value: platform, writable: false, configurable: false });
}

// A page whose init scripts name `platform` (when given) and install the stub
// bridge (unless `bridge` is false).
async function newSetupPage(browser, { platform, bridge = true } = {}) {
  const page = await browser.newPage();
  if (platform !== undefined) await page.addInitScript(installPlatform, platform);
  if (bridge) await page.addInitScript(installStubBridge);
  return page;
}

// One browser per test file, and one page with the stub bridge reused by its
// tests (each test loads the document again, so no page state carries over).
async function startSession(options = {}) {
  const browser = await launchBrowser();
  const page = await newSetupPage(browser, options);
  return { browser, page, setup: new SetupPage(page) };
}

// ---- status and discovery builders -----------------------------------------

function service(id, fields = {}) {
  return {
    id,
    product: { id: 'p1', name: 'Project One' },
    vendorName: 'Vendor',
    satisfiedBy: null,
    mappingComplete: false,
    label: '',
    ...fields,
  };
}

function pairedStatus(services) {
  return { server: { checked: true, ok: true, services } };
}

module.exports = {
  PAGE_URL,
  launchBrowser,
  newSetupPage,
  startSession,
  SetupPage,
  service,
  pairedStatus,
};
