'use strict';
// The account and project picker, and the configure_service call it makes.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession, service, pairedStatus } = require('./harness');

let session;
before(async () => { session = await startSession(); });
after(() => session.browser.close());

const SHOP = { id: 'r-shop', name: 'Shop', url: 'https://vendor.example/shop' };
const BLOG = { id: 'r-blog', name: 'Blog', url: 'https://vendor.example/blog' };
const API = { id: 'r-api', name: 'API' };
const SEVERAL = {
  identity: 'ops@example.com',
  accounts: [
    { id: 'acct-main', name: 'Main', resources: [SHOP, BLOG] },
    { id: 'acct-team', name: 'Team', resources: [API] },
    { id: 'acct-empty', name: 'Personal', resources: [] },
  ],
};

// Opens the page with one token-form service `s1` and answers its discovery with `discovery`.
async function openPicker(discovery) {
  const { page, setup } = session;
  await setup.openWith(pairedStatus([service('s1', { vendorName: 'Northwind' })]));
  await page.fill('[data-token="s1"]', 'tok');
  await page.click('[data-connect="s1"]');
  await setup.answer('discover_service', discovery);
  return setup.service('Northwind').locator('.setup');
}

async function selectState(select) {
  return select.evaluate((el) => ({
    options: [...el.options].map((o) => [o.value, o.textContent]),
    value: el.value,
    marked: [...el.options].filter((o) => o.hasAttribute('selected')).map((o) => o.value),
  }));
}

test('one account with projects: identity, "Account", the project select and "Use this project"', async () => {
  const picker = await openPicker({ identity: 'alice@example.com', accounts: [SEVERAL.accounts[0]] });
  assert.equal(await picker.locator('p.identity').innerText(), '✓ Connected as alice@example.com');
  const row = picker.locator('.setup-row');
  assert.deepEqual(await row.locator('label.field > span').allInnerTexts(), ['Account', 'Project']);
  assert.deepEqual(await selectState(row.locator('select[data-account="s1"]')),
    { options: [['0', 'Main']], value: '0', marked: ['0'] });
  assert.deepEqual(await selectState(row.locator('select[data-resource="s1"]')),
    { options: [['0', 'Shop'], ['1', 'Blog']], value: '0', marked: [] });
  assert.equal(await row.locator('button.primary[data-use="s1"]').innerText(), 'Use this project');
  assert.equal(await picker.locator('[data-token], [data-connect]').count(), 0);
});

for (const [count, caption] of [[1, 'Account'], [2, 'Account or organization'], [3, 'Account or organization']]) {
  test(`${count} account(s): the account field is captioned "${caption}"`, async () => {
    const picker = await openPicker({ accounts: SEVERAL.accounts.slice(0, count) });
    assert.equal(await picker.locator('label.field:has([data-account]) > span').textContent(), caption);
  });
}

for (const identity of [undefined, null, '']) {
  test(`identity ${JSON.stringify(identity)} leaves "✓ Connected" alone`, async () => {
    const picker = await openPicker({ identity, accounts: [SEVERAL.accounts[1]] });
    assert.equal(await picker.locator('p.identity').textContent(), '✓ Connected');
  });
}

test('several accounts: "Account or organization", and a change of account redraws the projects', async () => {
  const { page, setup } = session;
  const picker = await openPicker(SEVERAL);
  assert.equal(await picker.locator('label.field > span').first().innerText(), 'Account or organization');
  assert.deepEqual(await selectState(picker.locator('[data-account="s1"]')),
    { options: [['0', 'Main'], ['1', 'Team'], ['2', 'Personal']], value: '0', marked: ['0'] });

  await page.selectOption('[data-resource="s1"]', '1');
  await page.selectOption('[data-account="s1"]', '1');
  assert.deepEqual(await selectState(picker.locator('[data-account="s1"]')),
    { options: [['0', 'Main'], ['1', 'Team'], ['2', 'Personal']], value: '1', marked: ['1'] });
  assert.deepEqual(await selectState(picker.locator('[data-resource="s1"]')),
    { options: [['0', 'API']], value: '0', marked: [] });

  await page.selectOption('[data-account="s1"]', '2');
  assert.equal(await picker.locator('[data-resource]').count(), 0);
  assert.deepEqual(await picker.locator('label.field > span').allInnerTexts(), ['Account or organization']);
  assert.equal(await picker.locator('[data-use="s1"]').innerText(), 'Use this account');
  assert.deepEqual((await setup.calls()).map((call) => call.command), ['collector_status', 'discover_service']);
});

const CONFIGURE_CASES = [
  {
    name: 'the second project of the first account',
    accounts: SEVERAL.accounts, account: null, resource: '1',
    args: { serviceId: 's1', accountRef: 'acct-main', resourceRef: 'r-blog', resourceName: 'Blog', url: BLOG.url },
  },
  {
    name: 'a project without url',
    accounts: SEVERAL.accounts, account: '1', resource: null,
    args: { serviceId: 's1', accountRef: 'acct-team', resourceRef: 'r-api', resourceName: 'API', url: null },
  },
  {
    name: 'an account without projects',
    accounts: SEVERAL.accounts, account: '2', resource: null,
    args: { serviceId: 's1', accountRef: 'acct-empty', resourceRef: null, resourceName: 'Personal', url: null },
  },
  {
    name: 'an account without id',
    accounts: [{ name: 'Anonymous', resources: [SHOP] }], account: null, resource: null,
    args: { serviceId: 's1', resourceRef: 'r-shop', resourceName: 'Shop', url: SHOP.url },
  },
  {
    name: 'a project without id or name',
    accounts: [{ id: 'acct', name: 'Holder', resources: [{ url: 'https://vendor.example/x' }] }], account: null, resource: null,
    args: { serviceId: 's1', accountRef: 'acct', resourceRef: null, resourceName: 'Holder', url: 'https://vendor.example/x' },
  },
  {
    name: 'an account whose resources is not a list',
    accounts: [{ id: 'acct', name: 'Odd', resources: 'none' }], account: null, resource: null,
    args: { serviceId: 's1', accountRef: 'acct', resourceRef: null, resourceName: 'Odd', url: null },
  },
];

for (const c of CONFIGURE_CASES) {
  test(`using ${c.name} sends its choice to configure_service`, async () => {
    const { page, setup } = session;
    await openPicker({ accounts: c.accounts });
    if (c.account) await page.selectOption('[data-account="s1"]', c.account);
    if (c.resource) await page.selectOption('[data-resource="s1"]', c.resource);
    await page.click('[data-use="s1"]');
    const call = await setup.nextCall('configure_service');
    assert.deepEqual(call.args, c.args);
  });
}

test('configuring shows "Syncing…", then draws the new status without the picker', async () => {
  const { page, setup } = session;
  await openPicker(SEVERAL);
  await page.click('[data-use="s1"]');
  await setup.nextCall('configure_service');
  assert.equal(await page.locator('[data-use="s1"]').innerText(), 'Syncing…');
  await setup.answer('configure_service', pairedStatus([
    service('s1', { vendorName: 'Northwind', satisfiedBy: 'cred', mappingComplete: true, label: 'Main · Shop' }),
  ]));
  const row = setup.service('Northwind');
  assert.equal(await row.locator('.state.good').innerText(), '✓ Main · Shop');
  assert.equal(await row.locator('.setup').count(), 0);
  assert.equal(await page.locator('.project-head .count').innerText(), 'All connected');

  // The entry is gone: a status that still lists the service unfinished shows the token form.
  await page.click('#refresh');
  await setup.answer('collector_status', pairedStatus([service('s1', { vendorName: 'Northwind' })]));
  assert.equal(await page.locator('[data-connect="s1"]').innerText(), 'Connect');
});

test('a failed configure keeps the picker with its account choice and shows the error', async () => {
  const { page, setup } = session;
  await openPicker(SEVERAL);
  await page.selectOption('[data-account="s1"]', '1');
  await page.click('[data-use="s1"]');
  await setup.fail('configure_service', 'The connection was saved, but its first sync failed.\nrate limited');
  const picker = setup.service('Northwind').locator('.setup');
  assert.equal(await picker.locator('[data-account="s1"]').inputValue(), '1');
  assert.equal(await picker.locator('[data-use="s1"]').innerText(), 'Use this project');
  const error = picker.locator('.setup-row + p.error');
  assert.equal(await error.innerText(), 'The connection was saved, but its first sync failed.\nrate limited');
});

test('the picker survives a status reload, and another service keeps its own form', async () => {
  const { page, setup } = session;
  const status = pairedStatus([service('s1', { vendorName: 'Northwind' }), service('s2', { vendorName: 'Other', satisfiedBy: 'c' })]);
  await setup.openWith(status);
  await page.fill('[data-token="s1"]', 'tok');
  await page.click('[data-connect="s1"]');
  await setup.answer('discover_service', SEVERAL);
  await page.selectOption('[data-account="s1"]', '1');
  await page.click('#refresh');
  await setup.answer('collector_status', status);
  assert.equal(await page.locator('[data-account="s1"]').inputValue(), '1');
  assert.equal(await page.locator('[data-discover="s2"]').innerText(), 'Choose project');
});

for (const [name, discovery] of [
  ['an empty account list', { identity: 'x', accounts: [] }],
  ['no account list', { identity: 'x' }],
  ['an answer that is not an object', 'unexpected'],
]) {
  test(`a discovery with ${name} leaves only the no-account line, also after a reload`, async () => {
    const { page, setup } = session;
    const picker = await openPicker(discovery);
    const expectOnlyLine = async () => {
      assert.equal(await picker.innerHTML(), '<p class="error">This token did not reveal an account.</p>');
    };
    await expectOnlyLine();
    await page.click('#refresh');
    await setup.answer('collector_status', pairedStatus([service('s1', { vendorName: 'Northwind' })]));
    await expectOnlyLine();
  });
}
