'use strict';
// Which view the setup page draws from the status object, and how loading fails.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { PAGE_URL, startSession, service, pairedStatus } = require('./harness');

let session;
before(async () => { session = await startSession(); });
after(() => session.browser.close());

const UNREACHABLE = 'The Kestrove website could not be reached.';
const NO_SERVICES = '✓ No automatic services yet. Add them to a project on the website.';

test('the document shows its header and the loading text until the first status arrives', async () => {
  const { page, setup } = session;
  await setup.open();
  assert.equal(await page.title(), 'Kestrove setup');
  assert.equal(await page.locator('html').getAttribute('lang'), 'en');
  assert.equal(await page.locator('main.shell header h1').innerText(), 'Project setup');
  assert.equal(await page.locator('header p.lede').innerText(),
    'Connect services once. Credentials stay in this Mac’s Keychain.');
  const refresh = page.locator('header button#refresh.refresh');
  assert.equal(await refresh.getAttribute('title'), 'Refresh');
  assert.equal(await refresh.innerText(), '↻');
  assert.equal(await setup.contentClass(), 'loading');
  assert.equal(await setup.content().textContent(), 'Checking your projects…');
  assert.deepEqual(await setup.calls(), [{ command: 'collector_status', args: {} }]);
});

test('outside the app the page asks to be opened from the menu bar app, on every refresh', async () => {
  const page = await session.browser.newPage();
  try {
    await page.goto(PAGE_URL);
    const content = page.locator('#content');
    const expectText = async () => {
      assert.equal(await content.textContent(), 'Open this window from the Kestrove menu bar app.');
      assert.equal(await content.getAttribute('class'), 'empty');
    };
    await expectText();
    await page.click('#refresh');
    await expectText();
  } finally {
    await page.close();
  }
});

const VIEW_CASES = [
  { name: 'no server', status: {}, view: 'pair' },
  { name: 'a status that is not an object', status: 'paired', view: 'pair' },
  { name: 'server not an object', status: { server: [1] }, view: 'pair' },
  { name: 'checked not set', status: { server: { checked: false, ok: true, services: [] } }, view: 'pair' },
  { name: 'checked 0', status: { server: { checked: 0, ok: true } }, view: 'pair' },
  { name: 'ok not set, no detail', status: { server: { checked: true } }, view: 'text', text: UNREACHABLE },
  { name: 'ok false, detail null', status: { server: { checked: true, ok: false, detail: null } }, view: 'text', text: UNREACHABLE },
  { name: 'ok not set, detail given', status: { server: { checked: true, ok: '', detail: 'HTTP 502 from the website\nTry later.' } },
    view: 'text', text: 'HTTP 502 from the website\nTry later.' },
  { name: 'ok not set, empty detail', status: { server: { checked: true, detail: '' } }, view: 'text', text: '' },
  { name: 'ok not set, detail with markup', status: { server: { checked: true, detail: '<b>down</b> & "out"' } },
    view: 'text', text: '<b>down</b> & "out"' },
  { name: 'no services', status: pairedStatus([]), view: 'none' },
  { name: 'services absent', status: { server: { checked: true, ok: true } }, view: 'none' },
  { name: 'services not an array', status: { server: { checked: 'yes', ok: 1, services: { a: 1 } } }, view: 'none' },
  { name: 'only non-record services', status: pairedStatus([null, 3, 'x']), view: 'none' },
  { name: 'one service', status: pairedStatus([service('s1')]), view: 'projects' },
];

for (const c of VIEW_CASES) {
  test(`view for ${c.name}`, async () => {
    const { page, setup } = session;
    await setup.openWith(c.status);
    const content = setup.content();
    if (c.view === 'pair') {
      assert.equal(await page.locator('#content > section.pair').count(), 1);
      assert.equal(await setup.contentClass(), null);
    } else if (c.view === 'text') {
      assert.equal(await content.textContent(), c.text);
      assert.equal(await setup.contentClass(), 'empty');
      assert.equal(await page.locator('#content *').count(), 0, 'plain text only');
    } else if (c.view === 'none') {
      assert.equal(await setup.contentClass(), null);
      assert.equal(await page.locator('#content > div.empty').count(), 1);
      assert.equal(await page.locator('#content > div.empty > span.done').textContent(), '✓');
      assert.equal(await content.textContent(), NO_SERVICES);
    } else {
      assert.equal(await setup.contentClass(), null);
      assert.equal(await page.locator('#content > section.project').count(), 1);
    }
  });
}

const FAILURE_CASES = [
  { name: 'a failure text', reason: 'The collector did not complete.', text: 'The collector did not complete.' },
  { name: 'a multi-line text with markup', reason: 'line <1>\nline & 2', text: 'line <1>\nline & 2' },
  { name: 'an Error', how: 'error', reason: 'Command collector_status not found', text: 'Command collector_status not found' },
  { name: 'a number', reason: 42, text: '42' },
];

for (const c of FAILURE_CASES) {
  test(`a failed status load shows ${c.name} as plain text`, async () => {
    const { page, setup } = session;
    await setup.open();
    await setup.settleNext('collector_status', c.how || 'reject', c.reason);
    assert.equal(await setup.content().textContent(), c.text);
    assert.equal(await setup.contentClass(), 'empty');
    assert.equal(await page.locator('#content *').count(), 0);
  });
}

test('a failed refresh replaces the projects with its text, and the next refresh draws them again', async () => {
  const { page, setup } = session;
  await setup.openWith(pairedStatus([service('s1')]));
  await page.click('#refresh');
  await setup.fail('collector_status', 'Collector not reachable.');
  assert.equal(await setup.content().textContent(), 'Collector not reachable.');
  await page.click('#refresh');
  await setup.answer('collector_status', pairedStatus([service('s1'), service('s2', { vendorName: 'Second' })]));
  assert.equal(await setup.contentClass(), null);
  assert.deepEqual(await setup.texts('.service-name'), ['Vendor', 'Second']);
});

test('an action that ends after a failed refresh draws the earlier status again', async () => {
  const { page, setup } = session;
  await setup.openWith(pairedStatus([service('s1')]));
  await page.fill('[data-token="s1"]', 'tok');
  await page.click('[data-connect="s1"]');
  await page.click('#refresh');
  await setup.nextCall('discover_service');
  // Answer the refresh first: the calls are answered in the order they were made,
  // so settle the discovery (call 1) after failing the refresh (call 2).
  await page.evaluate(() => window.__stubBridge.answer(2, 'reject', 'Status failed.'));
  assert.equal(await setup.content().textContent(), 'Status failed.');
  await setup.answer('discover_service', { accounts: [{ id: 'a', name: 'Main' }] });
  assert.equal(await setup.contentClass(), null);
  assert.equal(await page.locator('[data-use="s1"]').innerText(), 'Use this account');
});

test('services are grouped by project in order of first appearance', async () => {
  const { page, setup } = session;
  const A = { id: 'A', name: 'Project A' };
  const B = { id: 'B', name: 'Project B' };
  await setup.openWith(pairedStatus([
    service('A1', { product: A, vendorName: 'A1 vendor' }),
    service('B1', { product: B, vendorName: 'B1 vendor' }),
    service('A2', { product: { id: 'A', name: 'Renamed A' }, vendorName: 'A2 vendor' }),
  ]));
  const cards = page.locator('#content > section.project');
  assert.deepEqual(await cards.locator('.project-head h2').allInnerTexts(), ['Project A', 'Project B']);
  assert.deepEqual(await cards.nth(0).locator('.service-name').allInnerTexts(), ['A1 vendor', 'A2 vendor']);
  assert.deepEqual(await cards.nth(1).locator('.service-name').allInnerTexts(), ['B1 vendor']);
});

test('a service is complete only when both satisfiedBy and mappingComplete are set', async () => {
  const { page, setup } = session;
  const rows = [
    { id: 'done', fields: { satisfiedBy: 'cred-1', mappingComplete: true, label: 'Main · Shop' },
      state: '✓ Main · Shop', good: true, form: null },
    { id: 'done-other-values', fields: { satisfiedBy: { name: 'x' }, mappingComplete: 1, label: 'Team' },
      state: '✓ Team', good: true, form: null },
    { id: 'saved', fields: { satisfiedBy: 'cred-2', mappingComplete: false }, state: 'Choose project', form: 'data-discover' },
    { id: 'mapped-no-token', fields: { satisfiedBy: null, mappingComplete: true }, state: 'Token needed', form: 'data-connect' },
    { id: 'unset-values', fields: { satisfiedBy: '', mappingComplete: 0 }, state: 'Token needed', form: 'data-connect' },
    { id: 'false-token', fields: { satisfiedBy: false, mappingComplete: true }, state: 'Token needed', form: 'data-connect' },
  ];
  await setup.openWith(pairedStatus(rows.map((r) => service(r.id, { ...r.fields, vendorName: r.id }))));
  for (const r of rows) {
    const row = setup.service(r.id);
    const state = row.locator('.service-top > span.state');
    assert.equal(await state.innerText(), r.state, r.id);
    assert.equal(await state.getAttribute('class'), r.good ? 'state good' : 'state', r.id);
    assert.equal(await row.locator('.service-top > span.dot').count(), 1);
    if (r.form) {
      assert.equal(await row.locator(`.setup [${r.form}="${r.id}"]`).count(), 1, r.id);
    } else {
      assert.equal(await row.locator('.setup').count(), 0, r.id);
    }
  }
  assert.equal(await page.locator('.project-head .count').innerText(), '4 to finish');
});

test('each project card counts its own unfinished services', async () => {
  const { page, setup } = session;
  const complete = { satisfiedBy: 'c', mappingComplete: true, label: 'ok' };
  await setup.openWith(pairedStatus([
    service('a1', { product: { id: 1, name: 'Done' }, ...complete }),
    service('b1', { product: { id: 2, name: 'Two left' } }),
    service('a2', { product: { id: 1, name: 'Done' }, ...complete }),
    service('b2', { product: { id: 2, name: 'Two left' }, satisfiedBy: 'c' }),
    service('b3', { product: { id: 2, name: 'Two left' }, ...complete }),
  ]));
  assert.deepEqual(await setup.texts('.project-head .count'), ['All connected', '2 to finish']);
});

test('a large status renders one row per service', async () => {
  const { page, setup } = session;
  await setup.open();
  await setup.answerBuilt('collector_status', (count) => {
    const services = [];
    for (let i = 0; i < count; i += 1) {
      services.push({
        id: `svc-${i}`,
        product: { id: i % 50, name: `Project ${i % 50}` },
        vendorName: `Vendor ${i}`,
        satisfiedBy: i % 3 === 0 ? 'cred' : null,
        mappingComplete: i % 2 === 0,
        label: `Label ${i}`,
        tokenUrl: i % 5 === 0 ? 'https://vendor.example/tokens' : '',
      });
    }
    return { server: { checked: true, ok: true, services } };
  }, 10000);
  // The rows past the first screens arrive in later tasks.
  await page.waitForFunction(() => document.getElementsByClassName('service').length === 10000);
  assert.equal(await page.locator('#content > section.project').count(), 50);
  assert.equal(await page.locator('#content .service').count(), 10000);
  assert.equal(await page.locator('[data-connect="svc-9998"]').count(), 1);
});
