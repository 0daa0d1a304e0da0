'use strict';
// A second press on an action that is still in flight does nothing: no second
// call, no error from the reset form, and the first call's arguments stand.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession, service, pairedStatus } = require('./harness');

let session;
before(async () => { session = await startSession(); });
after(() => session.browser.close());

const PICKER = {
  accounts: [{
    id: 'acct-main',
    name: 'Main',
    resources: [{ id: 'r-shop', name: 'Shop' }, { id: 'r-blog', name: 'Blog', url: 'https://vendor.example/blog' }],
  }],
};

const CASES = [
  {
    name: 'pairing',
    async start({ setup }) {
      await setup.openWith({ server: { checked: false } });
      await setup.submitPairing('https://app.kestrove.com', 'tok-1');
    },
    button: '[data-pair]',
    command: 'pair_collector',
    args: { serverUrl: 'https://app.kestrove.com', token: 'tok-1' },
    busyText: 'Connecting…',
  },
  {
    name: 'testing a typed token',
    async start({ page, setup }) {
      await setup.openWith(pairedStatus([service('s1')]));
      await page.fill('[data-token="s1"]', 'vendor-token');
      await page.click('[data-connect="s1"]');
    },
    button: '[data-connect="s1"]',
    command: 'discover_service',
    args: { serviceId: 's1', token: 'vendor-token' },
    busyText: 'Testing…',
  },
  {
    name: 'choosing a project with the saved token',
    async start({ page, setup }) {
      await setup.openWith(pairedStatus([service('s1', { satisfiedBy: 'cred' })]));
      await page.click('[data-discover="s1"]');
    },
    button: '[data-discover="s1"]',
    command: 'discover_service',
    args: { serviceId: 's1', token: null },
    busyText: 'Loading projects…',
  },
  {
    name: 'using the second project',
    async start({ page, setup }) {
      await setup.openWith(pairedStatus([service('s1')]));
      await page.fill('[data-token="s1"]', 'vendor-token');
      await page.click('[data-connect="s1"]');
      await setup.answer('discover_service', PICKER);
      await page.selectOption('[data-resource="s1"]', '1');
      await page.click('[data-use="s1"]');
    },
    button: '[data-use="s1"]',
    command: 'configure_service',
    args: { serviceId: 's1', accountRef: 'acct-main', resourceRef: 'r-blog', resourceName: 'Blog',
      url: 'https://vendor.example/blog' },
    busyText: 'Syncing…',
  },
];

for (const c of CASES) {
  test(`${c.name}: a second press while it runs sends nothing`, async () => {
    const { page, setup } = session;
    await c.start(session);
    const first = await setup.nextCall(c.command);
    assert.deepEqual(first.args, c.args);
    const before = (await setup.calls()).length;

    await page.click(c.button);
    await page.click(c.button);
    await page.evaluate(() => new Promise((done) => setTimeout(done, 0)));

    assert.equal((await setup.calls()).length, before, 'no further call');
    assert.equal(await page.locator(c.button).innerText(), c.busyText);
    assert.equal(await page.locator('.error').count(), 0, 'no error from the reset form');

    // The first call settles the action; the key is free again.
    await setup.fail(c.command, 'refused');
    assert.equal(await page.locator('.error').innerText(), 'refused');
    assert.notEqual(await page.locator(c.button).innerText(), c.busyText);
  });
}

test('a busy service does not hold back another service', async () => {
  const { page, setup } = session;
  await setup.openWith(pairedStatus([service('s1', { satisfiedBy: 'cred' }), service('s2', { satisfiedBy: 'cred' })]));
  await page.click('[data-discover="s1"]');
  await page.click('[data-discover="s1"]');
  await page.click('[data-discover="s2"]');
  const calls = await setup.calls();
  assert.deepEqual(calls.map((call) => [call.command, call.args.serviceId]),
    [['collector_status', undefined], ['discover_service', 's1'], ['discover_service', 's2']]);
});
