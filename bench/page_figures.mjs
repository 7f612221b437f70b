// Figures of the web page in headless Chromium: the wasm's size raw and gzipped, the time
// to the first frame on a first visit (cold) and on later ones (warm), on localhost and on
// a 1.6 Mbit/s link, passes a second at full speed, and the main thread's busy share while
// animating and while waiting in the help screen. Not a test: it prints what it measured
// (the README's figures come from it). `make bench` runs it after the C++ benchmarks.
//
//   node bench/page_figures.mjs [PAGE_DIR]      (after make web and make deps-page-test,
//                                                which installs tests/web's node packages)
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { statSync, readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceRoot = path.resolve(here, '..');
const require = createRequire(path.join(sourceRoot, 'tests', 'web', 'package.json'));
const { chromium } = require('playwright-core');
const pageDir = process.argv[2] || path.join(sourceRoot, 'build-web');
const port = 8731;
const seconds = 10;

const wasm = path.join(pageDir, 'pendulum.wasm');
console.log(`pendulum.wasm: ${(statSync(wasm).size / 1024).toFixed(0)} KiB, ` +
            `${(gzipSync(readFileSync(wasm), { level: 9 }).length / 1024).toFixed(0)} KiB gzipped; ` +
            `pendulum.js: ${(statSync(path.join(pageDir, 'pendulum.js')).size / 1024).toFixed(0)} KiB`);

const server = spawn(path.join(sourceRoot, 'scripts', 'serve-web.sh'), [pageDir, String(port)],
                     { stdio: 'ignore' });
try {
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
                                          args: ['--disable-gpu'] });
  const origin = `http://127.0.0.1:${port}/`;

  // A first visit over a slow link: when the progress bar shows, when the first frame.
  {
    const slow = await browser.newContext({ serviceWorkers: 'block' });
    const page = await slow.newPage();
    const cdp = await slow.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false, latency: 40, downloadThroughput: 1.6e6 / 8, uploadThroughput: 1.6e6 / 8 });
    await page.goto(origin);
    await page.waitForFunction(() => document.getElementById('progress').value > 0, null, { timeout: 30000 });
    const progressShown = await page.evaluate(() => performance.now());
    await page.waitForFunction(() => window.pendulumTest.firstFrame !== null, null, { timeout: 60000 });
    console.log(`first visit at 1.6 Mbit/s: progress shown after ${progressShown.toFixed(0)} ms, ` +
                `first frame after ${(await page.evaluate(() => window.pendulumTest.firstFrame)).toFixed(0)} ms`);
    await slow.close();
  }

  // How soon a failed load is said: the wasm answered with 404, or cut short.
  for (const [what, answer] of [['missing', { status: 404, body: 'gone' }],
                                ['cut short', { status: 200, contentType: 'application/wasm',
                                                body: readFileSync(wasm).subarray(0, 4000) }]]) {
    const failing = await browser.newContext({ serviceWorkers: 'block' });
    await failing.route('**/pendulum.wasm', (route) => route.fulfill(answer));
    const page = await failing.newPage();
    await page.goto(origin);
    await page.waitForFunction(() => window.pendulumTest.failure !== null, null, { timeout: 15000 });
    console.log(`the wasm ${what}: said ${(await page.evaluate(() => window.pendulumTest.failure.at)).toFixed(0)} ms after the page began loading`);
    await failing.close();
  }

  const context = await browser.newContext();
  const page = await context.newPage({ viewport: { width: 1024, height: 800 } });
  const waitFor = (fragment) => page.waitForFunction(
      (f) => window.pendulumTest.text().includes(f), fragment, { timeout: 15000 });

  await page.goto(origin);
  await waitFor('Press <ENTER> for VGA.');
  console.log(`first visit (cold): first frame ${(await page.evaluate(() => window.pendulumTest.firstFrame)).toFixed(0)} ms after the page began loading`);
  await page.keyboard.press('Enter');
  await waitFor('form a circle');
  await page.keyboard.press('Enter');
  await waitFor("Press 'H'");

  const loads = [];
  for (let i = 0; i < 5; ++i) {
    await page.reload();
    await page.waitForFunction(() => window.pendulumTest.firstFrame !== null, null, { timeout: 15000 });
    loads.push(await page.evaluate(() => window.pendulumTest.firstFrame));
  }
  loads.sort((a, b) => a - b);
  console.log(`later visits (warm): first frame after ${loads.map((t) => t.toFixed(0)).join(', ')} ms (median ${loads[2].toFixed(0)})`);

  await waitFor("Press 'H'");
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const metric = async () => Object.fromEntries(
      (await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const steps = () => page.evaluate(() => window.pendulumTest.state().RunControls.stepCount);
  const before = await metric();
  const firstStep = await steps();
  await page.waitForTimeout(seconds * 1000);
  const after = await metric();
  const lastStep = await steps();
  const elapsed = after.Timestamp - before.Timestamp;
  console.log(`full speed: ${((lastStep - firstStep) / elapsed).toFixed(1)} passes a second; ` +
              `main thread busy ${(100 * (after.TaskDuration - before.TaskDuration) / elapsed).toFixed(1)} % ` +
              `(script ${(100 * (after.ScriptDuration - before.ScriptDuration) / elapsed).toFixed(1)} %)`);

  await page.keyboard.press('h');
  await waitFor('clear the screen');
  const helpBefore = await metric();
  await page.waitForTimeout(seconds * 1000);
  const helpAfter = await metric();
  console.log(`waiting in the help screen: main thread busy ` +
              `${(100 * (helpAfter.TaskDuration - helpBefore.TaskDuration) / (helpAfter.Timestamp - helpBefore.Timestamp)).toFixed(1)} %`);
  await browser.close();
} finally {
  server.kill();
}
