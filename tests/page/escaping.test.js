'use strict';
// Values from the app are shown literally: markup characters in them add no markup.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession, pairedStatus } = require('./harness');

let session;
before(async () => { session = await startSession(); });
after(() => session.browser.close());

// Each value would add an <i> element, close an attribute or start an entity if it went in unescaped.
const raw = (what) => `<i>${what}</i> & 'single' "double" &amp;`;
const PROJECT = raw('project');
const VENDOR = raw('vendor');
const LABEL = raw('label');
const ID = `svc"><i>x</i>'&amp;`;
const SAVED_ID = `saved' data-use='x`;
const TOKEN_URL = `https://vendor.example/t?a=1&b="<i>"'`;
const IDENTITY = raw('identity');
const ACCOUNT = raw('account');
const RESOURCE = raw('resource');
const FAILURE = `${raw('failure')}\nsecond <line>`;

const STATUS = pairedStatus([
  { id: 'done', product: { id: 'p', name: PROJECT }, vendorName: 'Complete', satisfiedBy: 'c', mappingComplete: true, label: LABEL },
  { id: ID, product: { id: 'p', name: 'ignored' }, vendorName: VENDOR, tokenUrl: TOKEN_URL },
  { id: SAVED_ID, product: { id: 'p' }, vendorName: VENDOR, satisfiedBy: 'c', tokenUrl: TOKEN_URL },
]);

async function expectNoInjectedMarkup(page) {
  assert.equal(await page.locator('#content i').count(), 0);
}

test('status values are shown literally in text and attributes', async () => {
  const { page, setup } = session;
  await setup.openWith(STATUS);
  await expectNoInjectedMarkup(page);
  assert.equal(await page.locator('.project-head h2').textContent(), PROJECT);
  assert.deepEqual(await page.locator('.service-name').allTextContents(), ['Complete', VENDOR, VENDOR]);
  assert.equal(await page.locator('.state.good').textContent(), `✓ ${LABEL}`);

  const [tokenForm, savedForm] = await page.locator('.setup').all();
  assert.equal(await tokenForm.locator('.help').textContent(),
    `Create a ${VENDOR} token, paste it here, and Kestrove will show the projects it can access.`);
  assert.equal(await tokenForm.locator('label.field > span').textContent(), `${VENDOR} token`);
  assert.equal(await savedForm.locator('.help').textContent(),
    `Your saved ${VENDOR} connection is ready. Choose which project belongs here.`);
  for (const form of [tokenForm, savedForm]) {
    const link = form.locator('.link-button');
    assert.equal(await link.textContent(), `Open ${VENDOR} token page ↗`);
    assert.equal(await link.getAttribute('data-open'), TOKEN_URL);
  }

  const attributeValues = (name) => page.locator(`#content [${name}]`).evaluateAll(
    (els, n) => els.map((el) => el.getAttribute(n)), name);
  assert.deepEqual(await attributeValues('data-token'), [ID, SAVED_ID]);
  assert.deepEqual(await attributeValues('data-connect'), [ID, SAVED_ID]);
  assert.deepEqual(await attributeValues('data-discover'), [SAVED_ID]);
  assert.deepEqual(await attributeValues('data-use'), []);
});

test('a service id with markup characters goes back unchanged through discovery and configuration', async () => {
  const { page, setup } = session;
  await setup.openWith(STATUS);
  const tokenForm = page.locator('.setup').first();
  await tokenForm.locator('input').fill('tok');
  await tokenForm.locator('button.primary').click();
  const discover = await setup.nextCall('discover_service');
  assert.deepEqual(discover.args, { serviceId: ID, token: 'tok' });

  await setup.answer('discover_service', {
    identity: IDENTITY,
    accounts: [
      { id: 'a1', name: ACCOUNT, resources: [{ id: 'r1', name: RESOURCE, url: TOKEN_URL }] },
      { id: 'a2', name: 'Other' },
    ],
  });
  await expectNoInjectedMarkup(page);
  const picker = page.locator('.setup').first();
  assert.equal(await picker.locator('.identity').textContent(), `✓ Connected as ${IDENTITY}`);
  assert.deepEqual(await picker.locator('[data-account] option').allTextContents(), [ACCOUNT, 'Other']);
  assert.deepEqual(await picker.locator('[data-resource] option').allTextContents(), [RESOURCE]);
  assert.equal(await picker.locator('[data-account]').getAttribute('data-account'), ID);
  assert.equal(await picker.locator('[data-resource]').getAttribute('data-resource'), ID);

  await picker.locator('[data-use]').click();
  const configure = await setup.nextCall('configure_service');
  assert.deepEqual(configure.args, { serviceId: ID, accountRef: 'a1', resourceRef: 'r1', resourceName: RESOURCE, url: TOKEN_URL });
  await setup.fail('configure_service', FAILURE);
  await expectNoInjectedMarkup(page);
  assert.equal(await page.locator('.setup').first().locator('p.error').textContent(), FAILURE);
});

test('a failed pairing shows its text literally', async () => {
  const { page, setup } = session;
  await setup.openWith({});
  await setup.submitPairing('https://app.kestrove.com', 'tok');
  await setup.fail('pair_collector', FAILURE);
  await expectNoInjectedMarkup(page);
  assert.equal(await page.locator('.pair p.error').textContent(), FAILURE);
});
