'use strict';
// Long lists: the rows in view are drawn at once and the rest follow in later
// tasks. In the end every service has its row, in its own project card and
// in order, and a newer render is never mixed with rows of an older one.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startSession, pairedStatus } = require('./harness');

let session;
before(async () => { session = await startSession(); });
after(() => session.browser.close());

// Services of projects with the given sizes, handed out in turns so that a
// project's services are spread over the whole list.
function interleaved(sizes, prefix = 'svc') {
  const left = [...sizes];
  const services = [];
  let turn = 0;
  while (left.some((n) => n > 0)) {
    const project = turn % sizes.length;
    turn += 1;
    if (left[project] === 0) continue;
    left[project] -= 1;
    const i = services.length;
    services.push({
      id: `${prefix}-${i}`,
      product: { id: project, name: `Project ${project}` },
      vendorName: `${prefix} ${i}`,
      satisfiedBy: i % 3 === 0 ? 'cred' : null,
      mappingComplete: i % 4 === 0,
      label: `Label ${i}`,
    });
  }
  return services;
}

// Project cards as drawn: heading, count and the vendor names of the rows.
function drawnCards(page) {
  return page.evaluate(() => [...document.querySelectorAll('#content > section.project')].map((card) => [
    card.querySelector('.project-head h2').textContent,
    card.querySelector('.project-head .count').textContent,
    [...card.querySelectorAll(':scope > .service .service-name')].map((name) => name.textContent),
  ]));
}

function expectedCards(services) {
  const cards = new Map();
  for (const s of services) {
    if (!cards.has(s.product.id)) cards.set(s.product.id, { name: s.product.name, pending: 0, names: [] });
    const card = cards.get(s.product.id);
    card.names.push(s.vendorName);
    if (!(s.satisfiedBy && s.mappingComplete)) card.pending += 1;
  }
  return [...cards.values()].map((c) => [c.name, c.pending > 0 ? `${c.pending} to finish` : 'All connected', c.names]);
}

function allRows(page, count) {
  return page.waitForFunction((n) => document.getElementsByClassName('service').length === n, count);
}

test('every service ends up in its own card, in order, with cards cut across slices', async () => {
  const { page, setup } = session;
  // Sizes around the slice lengths, so that slices end inside and at the end of cards.
  const services = interleaved([1, 59, 60, 61, 99, 100, 101, 299, 300, 301, 613]);
  await setup.openWith(pairedStatus(services));
  await allRows(page, services.length);
  assert.deepEqual(await drawnCards(page), expectedCards(services));
  // Every row still to finish carries its form.
  assert.equal(await page.locator('[data-connect]').count(),
    services.filter((s) => !(s.satisfiedBy && s.mappingComplete)).length);
});

test('a new status while rows are still arriving: only its rows are drawn', async () => {
  const { page, setup } = session;
  await setup.open();
  await page.click('#refresh'); // a second collector_status call
  const large = interleaved([2500, 2500], 'old');
  const small = interleaved([2, 1], 'new');
  await setup.answer('collector_status', pairedStatus(large));
  await setup.answer('collector_status', pairedStatus(small));
  // Any slice of the older drawing was queued before these frames.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
  assert.deepEqual(await drawnCards(page), expectedCards(small));
});

test('a render while scrolled far down draws the rows in view at once and keeps the place', async () => {
  const { page, setup } = session;
  const services = interleaved([400, 400, 400]);
  await setup.openWith(pairedStatus(services));
  await allRows(page, services.length);
  const target = services.filter((s) => !s.satisfiedBy).at(-40).id;
  const seen = await page.evaluate((id) => {
    const selector = `[data-connect="${CSS.escape(id)}"]`;
    const button = document.querySelector(selector);
    button.scrollIntoView({ block: 'center' });
    const scrolled = window.scrollY;
    button.click(); // no token typed: the page's own check, and a render
    const again = document.querySelector(selector);
    return {
      scrolled: scrolled > 0,
      kept: window.scrollY === scrolled,
      redrawn: again !== null && again !== button,
      error: again && again.closest('.setup').querySelector('.error').textContent,
    };
  }, target);
  assert.deepEqual(seen, { scrolled: true, kept: true, redrawn: true, error: 'Paste the token first.' });
  await allRows(page, services.length);
});
