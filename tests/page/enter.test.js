'use strict';
// Enter in a field presses its form's button: the pairing form's two fields,
// a token field and the replacement token field. Enter while the form is busy
// does nothing, as a second click does.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession, service, pairedStatus } = require('./harness');

let session;
before(async () => { session = await startSession(); });
after(() => session.browser.close());

const UNPAIRED = { server: { checked: false } };

// Enter in either field of the pairing form, the other filled first.
const PAIRING_FIELDS = [
  { name: 'the website field', field: '[data-server-url]', value: 'https://app.kestrove.com',
    other: '[data-device-token]', otherValue: 'tok-1' },
  { name: 'the collector token field', field: '[data-device-token]', value: 'tok-1',
    other: '[data-server-url]', otherValue: 'https://app.kestrove.com' },
];

const CASES = [
  ...PAIRING_FIELDS.map((f) => ({
    name: f.name,
    async start({ page, setup }) {
      await setup.openWith(UNPAIRED);
      await page.fill(f.other, f.otherValue);
      await page.fill(f.field, f.value);
    },
    field: f.field,
    value: f.value,
    button: '[data-pair]',
    command: 'pair_collector',
    args: { serverUrl: 'https://app.kestrove.com', token: 'tok-1' },
    busyText: 'Connecting…',
  })),
  {
    name: 'a vendor token field',
    async start({ page, setup }) {
      await setup.openWith(pairedStatus([service('s1'), service('s2')]));
      await page.fill('[data-token="s2"]', 'other-token');
      await page.fill('[data-token="s1"]', 'vendor-token');
    },
    field: '[data-token="s1"]',
    value: 'vendor-token',
    button: '[data-connect="s1"]',
    command: 'discover_service',
    args: { serviceId: 's1', token: 'vendor-token' },
    busyText: 'Testing…',
  },
  {
    name: 'the replacement token field',
    async start({ page, setup }) {
      await setup.openWith(pairedStatus([service('s1', { satisfiedBy: 'cred' })]));
      await page.click('details summary');
      await page.fill('[data-token="s1"]', 'new-token');
    },
    field: '[data-token="s1"]',
    value: 'new-token',
    button: '[data-connect="s1"]',
    command: 'discover_service',
    args: { serviceId: 's1', token: 'new-token' },
    // The secondary button keeps its text while busy.
    busyText: 'Test new token',
    hidden: true,
  },
];

for (const c of CASES) {
  test(`Enter in ${c.name} presses its form's button once, and not again while busy`, async () => {
    const { page, setup } = session;
    await c.start(session);
    const before = (await setup.calls()).length;
    await page.press(c.field, 'Enter');
    const first = await setup.nextCall(c.command);
    assert.deepEqual(first.args, c.args);
    assert.equal((await setup.calls()).length, before + 1, 'one call');

    // Busy: the form was drawn again. Enter in its field and a press on its
    // button send nothing more.
    if (c.hidden) await page.click('details summary');
    assert.equal(await page.locator(c.button).innerText(), c.busyText);
    await page.press(c.field, 'Enter');
    await page.press(c.field, 'Enter');
    await page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
    assert.equal((await setup.calls()).length, before + 1, 'no call while busy');
    assert.equal(await page.locator('.error').count(), 0, 'no error from the reset form');

    // Once the call has failed, Enter presses the button again.
    await setup.fail(c.command, 'refused');
    assert.equal(await page.locator('.error').innerText(), 'refused');
    if (c.hidden) await page.click('details summary');
    await page.fill(c.field, c.value);
    await page.press(c.field, 'Enter');
    assert.deepEqual((await setup.nextCall(c.command)).args, c.args);
  });
}

test('Enter with an empty field gives the same word as a press, and no call', async () => {
  const { page, setup } = session;
  await setup.openWith(pairedStatus([service('s1')]));
  await page.press('[data-token="s1"]', 'Enter');
  assert.equal(await page.locator('.error').innerText(), 'Paste the token first.');

  await setup.openWith(UNPAIRED);
  await page.fill('[data-server-url]', 'https://app.kestrove.com');
  await page.press('[data-server-url]', 'Enter');
  assert.equal(await page.locator('.error').innerText(), 'Enter the website URL and collector token.');
  assert.deepEqual((await setup.calls()).map((call) => call.command), ['collector_status']);
});

test('Enter with a modifier, or ending an input method, presses nothing', async () => {
  const { page, setup } = session;
  await setup.openWith(pairedStatus([service('s1')]));
  await page.fill('[data-token="s1"]', 'vendor-token');
  await page.press('[data-token="s1"]', 'Shift+Enter');
  await page.press('[data-token="s1"]', 'Control+Enter');
  // As an input method sends the Enter that commits its text.
  await page.locator('[data-token="s1"]').dispatchEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true });
  await page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
  assert.deepEqual((await setup.calls()).map((call) => call.command), ['collector_status']);
  assert.equal(await page.locator('.error').count(), 0);
});
