'use strict';
// The setup page drawing a very large status in Chromium (playwright-core, as
// tests/page/ run it). The status object is built inside the page first (not
// timed); the clock then runs from answering the page's collector_status call
// with it until
//   layout: the page has rendered it and a forced layout is done;
//   frame:  the next animation frame after that has run.
//
//   node bench/page_render.js STATUS.json OUT.json [RUNS]

const fs = require('node:fs');
const { launchBrowser, PAGE_URL } = require('../tests/page/harness');

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
}

// Runs in the page before its own script: a bridge whose first call stays
// pending until the benchmark answers it.
function installBenchBridge() {
  window.__bench = { pending: null };
  window.kestroveBridge = {
    invoke() {
      return new Promise((resolve) => { window.__bench.pending = resolve; });
    },
  };
}

// Runs in the page: answers the pending call with the prepared status and
// times the render.
async function timeRender() {
  const macrotask = () => new Promise((done) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => done();
    channel.port2.postMessage(null);
  });
  const status = window.__bench.status;
  const content = document.getElementById('content');
  const start = performance.now();
  window.__bench.pending(status);
  await macrotask(); // the page's continuation (receive + render) has run
  content.getBoundingClientRect();
  void document.body.offsetHeight; // style and layout, forced
  const layout = performance.now() - start;
  await new Promise((done) => requestAnimationFrame(() => done()));
  const frame = performance.now() - start;
  return { layout, frame, rows: content.querySelectorAll('.service').length };
}

async function main() {
  const [statusFile, outFile, runsArg] = process.argv.slice(2);
  const runs = Number(runsArg || 7);
  const statusText = fs.readFileSync(statusFile, 'utf8');
  const services = JSON.parse(statusText).server.services.length;
  const browser = await launchBrowser();
  const samples = [];
  try {
    const page = await browser.newPage();
    await page.addInitScript(installBenchBridge);
    for (let run = 0; run <= runs; run += 1) { // run 0 warms up
      await page.goto(PAGE_URL);
      await page.waitForFunction(() => window.__bench.pending !== null);
      await page.evaluate((text) => { window.__bench.status = JSON.parse(text); }, statusText);
      const sample = await page.evaluate(timeRender);
      if (sample.rows !== services) throw new Error(`rendered ${sample.rows} rows of ${services}`);
      if (run > 0) samples.push(sample);
    }
  } finally {
    await browser.close();
  }
  const result = {
    services,
    runs: samples.length,
    layout_ms: median(samples.map((s) => s.layout)),
    frame_ms: median(samples.map((s) => s.frame)),
    samples,
  };
  fs.writeFileSync(outFile, JSON.stringify(result, null, 1));
  console.log(JSON.stringify({ layout_ms: result.layout_ms, frame_ms: result.frame_ms }));
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
