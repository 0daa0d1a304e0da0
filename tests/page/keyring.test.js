'use strict';
// The app's notices about the secret store and about a settings file it
// could not read, and a pairing that fails to save keeping what was typed.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession, newSetupPage, SetupPage, pairedStatus } = require('./harness');

let session;
before(async () => { session = await startSession({ platform: 'linux' }); });
after(() => session.browser.close());

const UNPAIRED = { server: { checked: false } };
const NO_KEYRING = 'No keyring is available on this desktop, so Kestrove can neither read nor save the collector token.\n'
  + 'The keyring said: The name org.freedesktop.secrets was not provided by any .service files';

// A page of its own whose bridge answers keyring_notice with `text`.
async function pageWithNotice(text) {
  const page = await newSetupPage(session.browser, { platform: 'linux' });
  await page.addInitScript((t) => { window.__keyringNotice = t; }, text);
  return { page, setup: new SetupPage(page) };
}

test('a keyring notice is shown above the page, line breaks kept, whatever the status', async () => {
  const { page, setup } = await pageWithNotice(NO_KEYRING);
  try {
    for (const status of [UNPAIRED, pairedStatus([])]) {
      await setup.openWith(status);
      const notice = page.locator('#notice');
      await notice.waitFor({ state: 'visible' });
      assert.equal(await notice.innerText(), NO_KEYRING);
      assert.equal(await notice.getAttribute('role'), 'alert');
    }
    // Asked again with each status: a keyring started meanwhile takes it away.
    await page.evaluate(() => { window.__keyringNotice = null; });
    await page.click('#refresh');
    await setup.answer('collector_status', UNPAIRED);
    await page.locator('#notice').waitFor({ state: 'hidden' });
    assert.equal(await page.evaluate(() => window.__stubBridge.noticeCalls), 2);
  } finally {
    await page.close();
  }
});

test('no notice when the store answers, or when the question fails', async () => {
  const { page, setup } = session;
  await setup.openWith(UNPAIRED);
  assert.equal(await page.locator('#notice').isHidden(), true);

  const failing = await pageWithNotice(undefined);
  try {
    await failing.page.addInitScript(() => {
      const invoke = window.kestroveBridge.invoke;
      window.kestroveBridge.invoke = (command, args) =>
        (command === 'keyring_notice' ? Promise.reject('Command keyring_notice not found') : invoke(command, args));
    });
    await failing.setup.openWith(UNPAIRED);
    assert.equal(await failing.page.locator('#notice').isHidden(), true);
  } finally {
    await failing.page.close();
  }
});

test('a pairing that fails keeps the typed address and token; one that succeeds clears them', async () => {
  const { page, setup } = session;
  await setup.openWith(UNPAIRED);
  await setup.submitPairing('https://dash.example/', 'tok-"<1>"');
  assert.equal(await page.inputValue('[data-server-url]'), 'https://dash.example/', 'kept while connecting');
  await setup.fail('pair_collector',
    'Could not save the collector token in the keyring: The name org.freedesktop.secrets was not provided by any .service files');
  assert.match(await page.locator('.pair p.error').innerText(), /^Could not save the collector token in the keyring: /);
  assert.equal(await page.inputValue('[data-server-url]'), 'https://dash.example/');
  assert.equal(await page.inputValue('[data-device-token]'), 'tok-"<1>"');

  // A refresh that still finds the computer unpaired keeps them too.
  await page.click('#refresh');
  await setup.answer('collector_status', UNPAIRED);
  assert.equal(await page.inputValue('[data-device-token]'), 'tok-"<1>"');

  // Pressing again sends them as they are now.
  await page.click('[data-pair]');
  const call = await setup.nextCall('pair_collector');
  assert.deepEqual(call.args, { serverUrl: 'https://dash.example/', token: 'tok-"<1>"' });
  await setup.answer('pair_collector', UNPAIRED);
  assert.equal(await page.inputValue('[data-server-url]'), '');
  assert.equal(await page.inputValue('[data-device-token]'), '');
});

test('a settings file the app could not read is told above the pairing form, after any keyring notice, until a pairing replaces it', async () => {
  const SETTINGS = 'The settings file /home/ana/.config/kestrove/config.json could not be read: it is empty. '
    + 'Connecting again replaces it.';
  const { page, setup } = await pageWithNotice(NO_KEYRING);
  try {
    await page.addInitScript((t) => { window.__settingsNotice = t; }, SETTINGS);
    await setup.openWith(UNPAIRED);
    const notice = page.locator('#notice');
    await notice.waitFor({ state: 'visible' });
    assert.equal(await notice.innerText(), `${NO_KEYRING}\n\n${SETTINGS}`);
    // Above the pairing form.
    const [noticeBox, formBox] = [await notice.boundingBox(), await page.locator('[data-server-url]').boundingBox()];
    assert.ok(noticeBox.y + noticeBox.height <= formBox.y);

    // The keyring answers again; the settings file is still unread.
    await page.evaluate(() => { window.__keyringNotice = null; });
    await page.click('#refresh');
    await setup.answer('collector_status', UNPAIRED);
    await page.waitForFunction((t) => document.getElementById('notice').innerText === t, SETTINGS);

    // A pairing that succeeds has replaced the file: the page asks again.
    await page.evaluate(() => { window.__settingsNotice = null; });
    const asked = await page.evaluate(() => window.__stubBridge.settingsNoticeCalls);
    await setup.submitPairing('https://dash.example', 'tok');
    await setup.answer('pair_collector', pairedStatus([]));
    await notice.waitFor({ state: 'hidden' });
    assert.equal(await page.evaluate(() => window.__stubBridge.settingsNoticeCalls), asked + 1);
  } finally {
    await page.close();
  }
});
