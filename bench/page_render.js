'use strict';
// The setup page drawing a very large status in Chromium (playwright-core, as
// tests/page/ run it). The status object is built inside the page first (not
// timed); the clock then runs from answering the page's collector_status call
// with it until
//   layout: the page's render has put its first markup in place (the rows
//           that fill the window and some more) and a forced layout is done;
//   frame:  the next animation frame after that has run (the first paint);
//   all:    every service has its row in the page and a forced layout is done.
// longest_task: the longest main-thread task (Long Tasks API, 50 ms and over;
// 0 when there was none) from the answer until every row is there.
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
// times the render. Mutation observer callbacks run right after the task
// that changed the page, before any later task.
function timeRender(services) {
  return new Promise((finish) => {
    const status = window.__bench.status;
    const content = document.getElementById('content');
    const rows = content.getElementsByClassName('service');
    let longest = 0;
    const tasks = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
    });
    tasks.observe({ entryTypes: ['longtask'] });
    let layout = null;
    let frame = null;
    const done = (all) => {
      if (frame === null) return;
      observer.disconnect();
      // Long task entries arrive after their task: collect them a task later.
      setTimeout(() => {
        tasks.disconnect();
        finish({ layout, frame, all, longest_task: longest, rows: rows.length });
      }, 0);
    };
    let all = null;
    const observer = new MutationObserver(() => {
      if (layout === null) {
        void content.getBoundingClientRect();
        void document.body.offsetHeight; // style and layout, forced
        layout = performance.now() - start;
        requestAnimationFrame(() => {
          frame = performance.now() - start;
          if (all !== null) done(all);
        });
      }
      if (all === null && rows.length >= services) {
        void document.body.offsetHeight;
        all = performance.now() - start;
        done(all);
      }
    });
    observer.observe(content, { childList: true, subtree: true });
    const start = performance.now();
    window.__bench.pending(status);
  });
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
      const sample = await page.evaluate(timeRender, services);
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
    all_ms: median(samples.map((s) => s.all)),
    longest_task_ms: median(samples.map((s) => s.longest_task)),
    samples,
  };
  fs.writeFileSync(outFile, JSON.stringify(result, null, 1));
  console.log(JSON.stringify({ layout_ms: result.layout_ms, frame_ms: result.frame_ms, all_ms: result.all_ms,
    longest_task_ms: result.longest_task_ms }));
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
