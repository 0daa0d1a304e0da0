'use strict';
// The pairing form, the token form and the saved-connection form, and the calls they make.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession, service, pairedStatus } = require('./harness');

let session;
before(async () => { session = await startSession(); });
after(() => session.browser.close());

const UNPAIRED = { server: { checked: false } };
const PAIR_ERROR = 'Enter the website URL and collector token.';

async function attributes(locator, names) {
  const values = {};
  for (const name of names) values[name] = await locator.getAttribute(name);
  return values;
}

// A vendor token input of service `id`: a password field without autocompletion or spell checking.
async function expectTokenInput(input, id) {
  assert.deepEqual(await attributes(input, ['type', 'autocomplete', 'spellcheck', 'placeholder', 'data-token']),
    { type: 'password', autocomplete: 'off', spellcheck: 'false', placeholder: 'Paste token', 'data-token': id });
}

test('the pairing form shows its texts and fields', async () => {
  const { page, setup } = session;
  await setup.openWith(UNPAIRED);
  const form = page.locator('#content > section.pair');
  assert.equal(await form.locator('h2').innerText(), 'Connect this Mac');
  assert.equal(await form.locator('p.help').innerText(),
    'Link the menu bar app to your private Kestrove dashboard. Automatic cost collection is enabled when it connects.');
  assert.deepEqual(await form.locator('ol.steps > li').allInnerTexts(), [
    'Sign in to your Kestrove website.',
    'Open Collectors and create a token.',
    'Paste the website URL and token below.',
  ]);
  assert.deepEqual(await form.locator('label.field > span').allInnerTexts(), ['Kestrove website', 'Collector token']);
  assert.deepEqual(await attributes(form.locator('label.field input[data-server-url]'), ['type', 'autocomplete', 'placeholder']),
    { type: 'url', autocomplete: 'url', placeholder: 'https://app.kestrove.com' });
  assert.deepEqual(
    await attributes(form.locator('label.field input[data-device-token]'), ['type', 'autocomplete', 'spellcheck', 'placeholder']),
    { type: 'password', autocomplete: 'off', spellcheck: 'false', placeholder: 'Paste collector token' });
  assert.equal(await form.locator('button.primary[data-pair]').innerText(), 'Connect Mac');
  assert.equal(await form.locator('.error').count(), 0);
});

const PAIR_CHECKS = [
  { name: 'both empty', url: '', token: '' },
  { name: 'no token', url: 'https://app.kestrove.com', token: '' },
  { name: 'no website', url: '', token: 'tok-1' },
  { name: 'white space only', url: ' \t ', token: '\u00a0\u2003' },
];

for (const c of PAIR_CHECKS) {
  test(`pairing with ${c.name} asks for both fields without calling the app, keeping what was typed`, async () => {
    const { page, setup } = session;
    await setup.openWith(UNPAIRED);
    await page.fill('[data-server-url]', c.url);
    await page.fill('[data-device-token]', c.token);
    // A web address field drops white space at its ends when it is drawn again.
    const typed = [(await page.inputValue('[data-server-url]')).trim(), await page.inputValue('[data-device-token]')];
    await page.click('[data-pair]');
    assert.equal(await page.locator('.pair p.error').innerText(), PAIR_ERROR);
    assert.deepEqual([await page.inputValue('[data-server-url]'), await page.inputValue('[data-device-token]')], typed);
    assert.deepEqual((await setup.calls()).map((call) => call.command), ['collector_status']);
  });
}

test('pairing sends the trimmed fields, shows "Connecting…" and draws the answer', async () => {
  const { page, setup } = session;
  await setup.openWith(UNPAIRED);
  await page.click('[data-pair]');
  assert.equal(await page.locator('.pair p.error').innerText(), PAIR_ERROR);

  await setup.submitPairing('  https://app.kestrove.com/ \n', '\u2028 tok-123\t');
  const call = await setup.nextCall('pair_collector');
  assert.deepEqual(call.args, { serverUrl: 'https://app.kestrove.com/', token: 'tok-123' });
  assert.equal(await page.locator('[data-pair]').innerText(), 'Connecting…');
  assert.equal(await page.locator('.pair .error').count(), 0, 'the old error goes when pairing starts');

  await setup.answer('pair_collector', pairedStatus([service('s1', { vendorName: 'Northwind' })]));
  assert.deepEqual(await setup.texts('.service-name'), ['Northwind']);
});

test('a failed pairing shows its text with its line breaks and the form again', async () => {
  const { page, setup } = session;
  await setup.openWith(UNPAIRED);
  await setup.submitPairing('https://app.kestrove.com', 'tok');
  await setup.fail('pair_collector', 'The collector refused the token.\n  HTTP 401: unknown token');
  const error = page.locator('.pair p.error');
  assert.equal(await error.textContent(), 'The collector refused the token.\n  HTTP 401: unknown token');
  assert.equal(await error.innerText(), 'The collector refused the token.\n  HTTP 401: unknown token',
    'line breaks and spaces are kept on screen');
  assert.equal(await page.locator('[data-pair]').innerText(), 'Connect Mac');
});

test('the token form shows its texts and field', async () => {
  const { page, setup } = session;
  await setup.openWith(pairedStatus([service('s1', { vendorName: 'Bluefin Mail', tokenUrl: 'https://bluefin.example/tokens' })]));
  const form = setup.service('Bluefin Mail').locator('.setup');
  assert.equal(await form.locator('p.help').innerText(),
    'Create a Bluefin Mail token, paste it here, and Kestrove will show the projects it can access.');
  assert.equal(await form.locator('button.link-button').innerText(), 'Open Bluefin Mail token page ↗');
  const row = form.locator('.setup-row');
  assert.equal(await row.locator('label.field > span').innerText(), 'Bluefin Mail token');
  await expectTokenInput(row.locator('label.field input'), 's1');
  assert.equal(await row.locator('button.primary[data-connect="s1"]').innerText(), 'Connect');
});

test('the saved-connection form shows its texts, with the token field folded away', async () => {
  const { page, setup } = session;
  await setup.openWith(pairedStatus([service('s1', { vendorName: 'Larkspur', satisfiedBy: 'cred' })]));
  const form = setup.service('Larkspur').locator('.setup');
  assert.equal(await form.locator('p.help').innerText(),
    'Your saved Larkspur connection is ready. Choose which project belongs here.');
  assert.equal(await form.locator('button.primary[data-discover="s1"]').innerText(), 'Choose project');
  const details = form.locator('details');
  assert.equal(await details.getAttribute('open'), null);
  assert.equal(await details.locator('summary').innerText(), 'Use a different token');
  await details.locator('summary').click();
  const row = details.locator('.setup-row');
  assert.equal(await row.locator('label.field > span').innerText(), 'Replacement token');
  await expectTokenInput(row.locator('label.field input'), 's1');
  assert.equal(await row.locator('button.secondary[data-connect="s1"]').innerText(), 'Test new token');
});

const TOKEN_URL_CASES = [
  { name: 'absent', fields: {}, link: false },
  { name: 'null', fields: { tokenUrl: null }, link: false },
  { name: 'empty', fields: { tokenUrl: '' }, link: false },
  { name: 'set', fields: { tokenUrl: 'https://vendor.example/tokens?new=1' }, link: true },
];

for (const c of TOKEN_URL_CASES) {
  test(`token-page link in both token forms with tokenUrl ${c.name}`, async () => {
    const { page, setup } = session;
    await setup.openWith(pairedStatus([
      service('fresh', { vendorName: 'Fresh', ...c.fields }),
      service('saved', { vendorName: 'Saved', satisfiedBy: 'cred', ...c.fields }),
    ]));
    for (const vendor of ['Fresh', 'Saved']) {
      const links = setup.service(vendor).locator('button.link-button[data-open]');
      assert.equal(await links.count(), c.link ? 1 : 0, vendor);
      if (c.link) {
        assert.equal(await links.getAttribute('data-open'), c.fields.tokenUrl);
        assert.equal(await links.textContent(), `Open ${vendor} token page ↗`);
      }
    }
  });
}

test('the token-page link asks the app to open tokenUrl, and a refusal shows nothing', async () => {
  const { page, setup } = session;
  const tokenUrl = 'https://vendor.example/tokens';
  await setup.openWith(pairedStatus([service('s1', { tokenUrl })]));
  const before = await setup.content().innerHTML();
  await page.click('[data-open]');
  const call = await setup.fail('open_url', 'Only secure web links can be opened.');
  assert.deepEqual(call.args, { url: tokenUrl });
  assert.equal(await page.locator('.error').count(), 0);
  assert.equal(await setup.content().innerHTML(), before);
});

const EMPTY_TOKEN_CASES = [
  { name: 'token form, nothing typed', satisfiedBy: null, typed: '' },
  { name: 'token form, spaces only', satisfiedBy: null, typed: '   ' },
  { name: 'replacement token, spaces only', satisfiedBy: 'cred', typed: ' \t\n ' },
];

for (const c of EMPTY_TOKEN_CASES) {
  test(`testing an empty token (${c.name}) asks for it without calling the app`, async () => {
    const { page, setup } = session;
    await setup.openWith(pairedStatus([service('s1', { satisfiedBy: c.satisfiedBy })]));
    if (c.satisfiedBy) await page.click('summary');
    await page.fill('[data-token="s1"]', c.typed);
    await page.click('[data-connect="s1"]');
    assert.equal(await page.locator('.setup p.error').innerText(), 'Paste the token first.');
    assert.deepEqual((await setup.calls()).map((call) => call.command), ['collector_status']);
  });
}

test('connecting a typed token shows "Testing…" and sends the trimmed token', async () => {
  const { page, setup } = session;
  await setup.openWith(pairedStatus([service('s1', { vendorName: 'One' }), service('s2', { vendorName: 'Two' })]));
  await page.fill('[data-token="s2"]', '  vendor-token \n');
  await page.click('[data-connect="s2"]');
  const call = await setup.nextCall('discover_service');
  assert.deepEqual(call.args, { serviceId: 's2', token: 'vendor-token' });
  assert.equal(await page.locator('[data-connect="s2"]').innerText(), 'Testing…');
  assert.equal(await page.locator('[data-connect="s1"]').innerText(), 'Connect', 'only the busy service changes');
  await setup.answer('discover_service', { identity: 'ops@two.example', accounts: [{ id: 'a', name: 'Main' }] });
  assert.equal(await setup.service('Two').locator('.identity').innerText(), '✓ Connected as ops@two.example');
  assert.equal(await page.locator('[data-connect="s2"]').count(), 0);
});

test('"Choose project" discovers with the saved token and shows "Loading projects…"', async () => {
  const { page, setup } = session;
  await setup.openWith(pairedStatus([service('s1', { satisfiedBy: 'cred' })]));
  await page.click('[data-discover="s1"]');
  const call = await setup.nextCall('discover_service');
  assert.deepEqual(call.args, { serviceId: 's1', token: null });
  assert.equal(await page.locator('[data-discover="s1"]').innerText(), 'Loading projects…');
  await setup.answer('discover_service', { accounts: [{ id: 'a', name: 'Main', resources: [{ id: 'r', name: 'Shop' }] }] });
  assert.equal(await page.locator('[data-use="s1"]').innerText(), 'Use this project');
});

test('"Test new token" sends the replacement token and keeps its text while busy', async () => {
  const { page, setup } = session;
  await setup.openWith(pairedStatus([service('s1', { satisfiedBy: 'cred' })]));
  await page.click('summary');
  await page.fill('[data-token="s1"]', 'replacement');
  await page.click('[data-connect="s1"]');
  const call = await setup.nextCall('discover_service');
  assert.deepEqual(call.args, { serviceId: 's1', token: 'replacement' });
  assert.equal(await page.locator('[data-discover="s1"]').innerText(), 'Loading projects…');
  assert.equal(await page.locator('[data-connect="s1"]').textContent(), 'Test new token');
});

test('a failed discovery shows its error, which stays through a reload and goes when the next try starts', async () => {
  const { page, setup } = session;
  await setup.openWith(pairedStatus([service('s1')]));
  await page.fill('[data-token="s1"]', 'bad');
  await page.click('[data-connect="s1"]');
  await setup.fail('discover_service', 'The vendor refused this token.\nCheck its scopes.');
  const error = page.locator('.setup p.error');
  assert.equal(await error.innerText(), 'The vendor refused this token.\nCheck its scopes.');
  assert.equal(await page.locator('[data-connect="s1"]').innerText(), 'Connect');
  assert.equal(await page.inputValue('[data-token="s1"]'), '', 'the render starts the field over');

  await page.click('#refresh');
  await setup.answer('collector_status', pairedStatus([service('s1')]));
  assert.equal(await error.innerText(), 'The vendor refused this token.\nCheck its scopes.');

  await page.fill('[data-token="s1"]', 'good');
  await page.click('[data-connect="s1"]');
  await setup.nextCall('discover_service');
  assert.equal(await page.locator('.setup .error').count(), 0);
});

test('a failure given as an Error shows its message', async () => {
  const { page, setup } = session;
  await setup.openWith(pairedStatus([service('s1', { satisfiedBy: 'cred' })]));
  await page.click('[data-discover="s1"]');
  await setup.settleNext('discover_service', 'error', 'Command discover_service not found');
  assert.equal(await page.locator('.setup p.error').innerText(), 'Command discover_service not found');
});
