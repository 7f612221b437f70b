// End to end: the browser page, served as `make serve` serves it, in headless Chromium.
//
//   PENDULUM_PAGE_DIR   the built page (make web), default build-web beside this folder's parent
//   PENDULUM_BINARY     the native program, whose headless `screen` the canvas must equal
//   CHROMIUM            the browser, default the chromium (or chromium-browser) found on PATH
//
// Each test opens the page in a fresh browser context (an empty IndexedDB, so a first
// visit) unless it says otherwise.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceRoot = path.resolve(here, '..', '..');
const pageDir = process.env.PENDULUM_PAGE_DIR || path.join(sourceRoot, 'build-web');
const nativeProgram = process.env.PENDULUM_BINARY || path.join(sourceRoot, 'build', 'pendulum');

const adapterQuestion = 'Press <ENTER> for VGA.';
const calibration = 'Press <ENTER> when the points appear to form a circle.';
const helpPrompt = "--  Press 'H' for Help Menu  --";
const waitLimit = 15000; // milliseconds: against a hang, never a measure of speed

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(folder, name);
      if (folder && existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH (install Debian\'s chromium, or set CHROMIUM)');
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

let server;
let browser;
let origin;

before(async () => {
  assert.ok(existsSync(path.join(pageDir, 'index.html')), `no page in ${pageDir}: run make web`);
  const port = await freePort();
  origin = `http://127.0.0.1:${port}`;
  server = spawn(path.join(sourceRoot, 'scripts', 'serve-web.sh'), [pageDir, String(port)], {
    stdio: 'ignore',
  });
  const deadline = Date.now() + waitLimit;
  for (;;) {
    try {
      if ((await fetch(origin + '/')).ok) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) throw new Error('the page server did not start');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  // Playwright adds --no-sandbox itself; the rest keeps Chromium off the network.
  browser = await chromium.launch({
    executablePath: findChromium(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill();
});

async function openPage(query = '', context = null) {
  const owner = context ||
      (await browser.newContext({ acceptDownloads: true, viewport: { width: 1024, height: 800 } }));
  const page = await owner.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.problems = problems;
  await page.goto(origin + '/' + query);
  return page;
}

const text = (page) => page.evaluate(() => window.pendulumTest.text());
const state = (page) => page.evaluate(() => window.pendulumTest.state());

async function waitForText(page, fragment) {
  await page.waitForFunction((f) => window.pendulumTest.text().includes(f), fragment,
                             { timeout: waitLimit });
}

async function waitForSteps(page, count) {
  await page.waitForFunction((n) => (window.pendulumTest.state()?.RunControls?.stepCount ?? 0) >= n,
                             count, { timeout: waitLimit });
}

// A first visit up to the running simulation.
async function startSimulation(query = '') {
  const page = await openPage(query);
  await waitForText(page, query.includes('ega') ? 'Press <ENTER> for EGA.' : adapterQuestion);
  await page.keyboard.press('Enter');
  await waitForText(page, calibration);
  await page.keyboard.press('Enter');
  await waitForText(page, helpPrompt);
  return page;
}

test('a first visit asks for the adapter, then the calibration, then runs', async () => {
  const page = await openPage();
  await waitForText(page, adapterQuestion);
  assert.equal(await page.evaluate(() => window.pendulumTest.ended), null);
  await page.keyboard.press('Enter');
  await waitForText(page, calibration);
  await page.keyboard.press('Enter');
  await waitForText(page, helpPrompt);
  const rows = (await text(page)).split('\n');
  assert.equal(rows.length, 31); // 30 rows, each ended by a line end
  assert.ok(rows[0].startsWith('double pendulum'));
  assert.ok(rows[29].includes(helpPrompt));
  assert.equal((await state(page)).VideoSettings.adapter, 3);
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test('at full speed the simulation advances one pass per animation frame', async () => {
  const page = await startSimulation();
  await waitForSteps(page, 10);
  const { steps, milliseconds } = await page.evaluate(async () => {
    const count = () => window.pendulumTest.state().RunControls.stepCount;
    const first = count(), start = performance.now();
    await new Promise((resolve) => setTimeout(resolve, 3000));
    return { steps: count() - first, milliseconds: performance.now() - start };
  });
  const perSecond = (steps * 1000) / milliseconds;
  assert.ok(perSecond >= 50 && perSecond <= 70, `${perSecond.toFixed(1)} passes a second`);
  await page.context().close();
});

test('the run loop keys work on the page: H, P, T and N with typed answers', async () => {
  const page = await startSimulation();

  await page.keyboard.press('h');
  await waitForText(page, 'C  --  clear the screen');
  await page.keyboard.press('x');
  await waitForText(page, helpPrompt);
  assert.ok(!(await text(page)).includes('clear the screen'));

  await page.keyboard.press('p');
  await waitForText(page, 'Press any key to continue');
  const pausedAt = (await state(page)).RunControls.stepCount;
  assert.ok((await text(page)).includes(` ${pausedAt} integrations  --  Press any key to continue`));
  await page.waitForTimeout(300);
  assert.equal((await state(page)).RunControls.stepCount, pausedAt, 'a pause holds the run');
  await page.keyboard.press('x');
  await waitForSteps(page, pausedAt + 5);

  await page.keyboard.press('t');
  await waitForText(page, '% energy change');
  assert.match(await text(page), /2: +-?\d+\.\d\d% energy change/);
  await page.keyboard.press('x');
  await waitForText(page, helpPrompt);

  // A new run: length ratio 3, mass ratio .25, velocity 5 (the other suggested), step .01.
  await page.keyboard.press('n');
  for (const answer of ['3', '.25', '5', '', '.01']) {
    await page.waitForTimeout(100);
    if (answer) await page.keyboard.type(answer);
    await page.keyboard.press('Enter');
  }
  await waitForText(page, 'integration stepsize = .01');
  const records = await state(page);
  assert.deepEqual(
    [records.PendulumParameters.length2, records.PendulumParameters.mass2,
     records.PendulumParameters.initialVelocity, records.PendulumParameters.otherInitialVelocity,
     records.PendulumParameters.stepSize],
    [3, 0.25, 5, Math.fround(5.01), Math.fround(0.01)]);
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test('an overflow is reported over the frozen screen, and any key but E leads to a new run', async () => {
  const page = await startSimulation();
  await page.keyboard.press('n');
  for (const answer of ['', '', '', '', '99999999']) {
    await page.waitForTimeout(100);
    if (answer) await page.keyboard.type(answer);
    await page.keyboard.press('Enter');
  }
  await waitForText(page, '--  Overflow !!!  --  Select different values.');
  await page.keyboard.press('x');
  await waitForText(page, 'Ratio of length 2 to length 1 =');
  for (const answer of ['', '', '', '', '.02']) {
    await page.waitForTimeout(100);
    if (answer) await page.keyboard.type(answer);
    await page.keyboard.press('Enter');
  }
  await waitForText(page, 'integration stepsize = .02');
  await waitForSteps(page, 10);
  assert.equal(await page.evaluate(() => window.pendulumTest.ended), null);
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test('the settings are kept: a reload goes straight to the simulation', async () => {
  const page = await startSimulation();
  await page.reload();
  await waitForText(page, helpPrompt);
  const seen = await page.evaluate(() => window.pendulumTest.text());
  assert.ok(!seen.includes('Graphics adapter'));
  await page.context().close();
});

test('?adapter=ega runs on the 25-row screen', async () => {
  const page = await startSimulation('?adapter=ega');
  const rows = (await text(page)).split('\n');
  assert.equal(rows.length, 26);
  assert.ok(rows[24].includes(helpPrompt));
  assert.equal((await state(page)).VideoSettings.adapter, 2);
  assert.deepEqual(await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    return [canvas.width, canvas.height];
  }), [640, 350]);
  await page.context().close();
});

test('every adapter\'s screen is on the canvas at its mode\'s size', async () => {
  const cases = [
    { adapter: 'vga', size: [640, 480], rows: 30, picture: [640, 480] },
    { adapter: 'ega', size: [640, 350], rows: 25, picture: [640, 480] },
    { adapter: 'cga', size: [640, 200], rows: 25, picture: [640, 480] },
    { adapter: 'hercules', size: [720, 348], rows: 25, picture: [720, 540] },
  ];
  for (const { adapter, size, rows, picture } of cases) {
    const page = await openPage(`?adapter=${adapter}`);
    // Enter answers every question of the set-up with its default.
    for (let presses = 0; !(await text(page)).includes(helpPrompt); ++presses) {
      assert.ok(presses < 4, `${adapter}: the set-up asks more than 3 questions`);
      await page.waitForTimeout(200);
      await page.keyboard.press('Enter');
      await page.waitForTimeout(200);
    }
    const canvas = await page.evaluate(() => {
      const element = document.getElementById('screen');
      const shown = element.getBoundingClientRect();
      return { size: [element.width, element.height], aspect: shown.width / shown.height };
    });
    assert.deepEqual(canvas.size, size, adapter);
    assert.ok(Math.abs(canvas.aspect - 4 / 3) < 0.01, `${adapter}: shown at ${canvas.aspect}`);
    assert.equal((await text(page)).split('\n').length, rows + 1, adapter);
    // The saved picture at 4:3, its rows repeated as the capture repeats them.
    const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('s')]);
    const png = readFileSync(await download.path());
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], picture, adapter);
    await page.context().close();
  }
});

test('the canvas shows exactly the headless screen of the same pass', async () => {
  const page = await startSimulation();
  await waitForSteps(page, 40);
  await page.keyboard.press('p');
  await waitForText(page, 'Press any key to continue');
  await page.waitForTimeout(200); // the paused frame is on the canvas
  const pausedAt = (await state(page)).RunControls.stepCount;

  // The same keys for the native program: the set-up, pausedAt passes, P.
  const work = mkdtempSync(path.join(tmpdir(), 'pendulum-page-'));
  try {
    writeFileSync(path.join(work, 'script'),
                  `key Enter\nkey Enter\nidle ${pausedAt - 1}\nkey P\nscreen paused.png\n`);
    execFileSync(nativeProgram, ['--headless', '--script', 'script'], { cwd: work, stdio: 'pipe' });
    const png = readFileSync(path.join(work, 'paused.png')).toString('base64');
    const comparison = await page.evaluate(async (encoded) => {
      const picture = new Image();
      picture.src = 'data:image/png;base64,' + encoded;
      await picture.decode();
      const drawn = document.createElement('canvas');
      drawn.width = picture.width;
      drawn.height = picture.height;
      const drawnContext = drawn.getContext('2d');
      drawnContext.drawImage(picture, 0, 0);
      const expected = drawnContext.getImageData(0, 0, drawn.width, drawn.height).data;
      const canvas = document.getElementById('screen');
      const actual = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let differing = 0, first = -1;
      for (let i = 0; i < Math.min(actual.length, expected.length); i += 4) {
        if (actual[i] !== expected[i] || actual[i + 1] !== expected[i + 1] ||
            actual[i + 2] !== expected[i + 2]) {
          if (first < 0) first = i / 4;
          ++differing;
        }
      }
      return { expected: [drawn.width, drawn.height], actual: [canvas.width, canvas.height],
               differing, first };
    }, png);
    assert.deepEqual(comparison.actual, comparison.expected);
    assert.equal(comparison.differing, 0,
                 `${comparison.differing} pixels differ, the first at ${comparison.first}`);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
  await page.context().close();
});

test('the host keys: S saves a 4:3 picture, Alt+Enter and the button toggle full screen; only the screen\'s keys are the program\'s', async () => {
  const page = await startSimulation();
  const [download] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('s')]);
  assert.match(download.suggestedFilename(), /^pendulum-\d{8}-\d{6}\.png$/);
  const bytes = readFileSync(await download.path());
  assert.equal(bytes.subarray(1, 4).toString(), 'PNG');
  assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], [640, 480]);

  await page.keyboard.press('Alt+Enter');
  await page.waitForFunction(() => document.fullscreenElement?.id === 'stage', null,
                             { timeout: waitLimit });
  await page.click('#full');
  await page.waitForFunction(() => document.fullscreenElement === null, null,
                             { timeout: waitLimit });
  await page.click('#full');
  await page.waitForFunction(() => document.fullscreenElement?.id === 'stage', null,
                             { timeout: waitLimit });
  assert.ok((await text(page)).includes(helpPrompt), 'the host keys never reach the program');

  const prevented = await page.evaluate(() => {
    const press = (target, key, extra = {}) => {
      const event = new KeyboardEvent('keydown', { key, cancelable: true, bubbles: true, ...extra });
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };
    const screen = document.getElementById('screen');
    return {
      a: press(screen, 'a'), up: press(screen, 'ArrowUp'), enter: press(screen, 'Enter'),
      ctrlC: press(screen, 'c', { ctrlKey: true }),
      ctrlR: press(screen, 'r', { ctrlKey: true }), f5: press(screen, 'F5'),
      ctrlL: press(screen, 'l', { ctrlKey: true }), tab: press(screen, 'Tab'),
      f12: press(screen, 'F12'), ctrlShiftI: press(screen, 'I', { ctrlKey: true, shiftKey: true }),
      ctrlF: press(screen, 'f', { ctrlKey: true }), altE: press(screen, 'e', { altKey: true }),
      space: press(screen, ' '), metaR: press(screen, 'r', { metaKey: true }),
      // keys that do not reach the screen stay the page's
      aElsewhere: press(document.body, 'a'), spaceElsewhere: press(document.body, ' '),
    };
  });
  assert.deepEqual(prevented, {
    a: true, up: true, enter: true, ctrlC: true, ctrlR: false, f5: false, ctrlL: false, tab: false,
    f12: false, ctrlShiftI: false, ctrlF: false, altE: false, space: true, metaR: false,
    aElsewhere: false, spaceElsewhere: false,
  });
  await page.context().close();
});

test('Tab moves the focus from the screen to the buttons, and Ctrl+C over selected text copies instead of ending', async () => {
  const page = await startSimulation();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'screen', 'the screen has the focus');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.tagName), 'BUTTON');
  assert.notEqual(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), 'none',
                  'the focused button shows it');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
  assert.notEqual(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), 'none');

  await page.evaluate(() => {
    const range = document.createRange();
    range.selectNodeContents(document.querySelector('#about p'));
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    document.getElementById('screen').focus();
  });
  // Ctrl+C reaches the program only from a field: the parameter screen's first question.
  await page.keyboard.press('n');
  await waitForText(page, 'Ratio of length 2 to length 1 =');
  await page.keyboard.press('Control+c');
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.pendulumTest.ended), null, 'the copy leaves the program running');
  await page.evaluate(() => getSelection().removeAllRanges());
  await page.keyboard.press('Control+c');
  await page.waitForFunction(() => window.pendulumTest.ended !== null, null, { timeout: waitLimit });
  await page.context().close();
});

test('the key buffer holds 15 keys: a held key queues no more than that', async () => {
  const page = await startSimulation();
  await page.keyboard.press('p');
  await waitForText(page, 'Press any key to continue');
  // 30 presses of - while the pause holds: the first ends the pause, 14 more wait.
  await page.evaluate(() => {
    const screen = document.getElementById('screen');
    for (let i = 0; i < 30; ++i)
      screen.dispatchEvent(new KeyboardEvent('keydown', { key: '-', cancelable: true, bubbles: true }));
  });
  // The pause took the first key and each of the other 14 slows the run by 3, and no more.
  await page.waitForFunction(() => window.pendulumTest.state().RunControls.delay >= 42, null, { timeout: waitLimit });
  await page.waitForTimeout(1000);
  assert.equal((await state(page)).RunControls.delay, 42);
  await page.context().close();
});

test('the end of the program is shown, with a button that starts it again at the default address', async () => {
  const page = await startSimulation('?adapter=ega');
  await page.keyboard.press('e');
  await page.waitForFunction(() => window.pendulumTest.ended !== null, null, { timeout: waitLimit });
  assert.deepEqual(await page.evaluate(() => window.pendulumTest.ended), { status: 0, message: '' });
  assert.equal(await page.textContent('#status'), 'The program has ended.');
  await page.click('#restart');
  await waitForText(page, adapterQuestion);
  assert.equal(new URL(page.url()).search, '');
  assert.equal(await page.evaluate(() => window.pendulumTest.ended), null);
  await page.context().close();
});

test('an unrecoverable error ends the program with its reason on the page', async () => {
  // With no adapter the set-up takes it for a Hercules one, whose screen mode is refused.
  const page = await openPage('?adapter=none');
  await waitForText(page, 'Do you want to continue (Y or N) ?');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.pendulumTest.ended !== null, null, { timeout: waitLimit });
  const ended = await page.evaluate(() => window.pendulumTest.ended);
  assert.equal(ended.status, 1);
  assert.match(ended.message, /Unrecoverable error/);
  assert.ok((await page.textContent('#status')).includes(ended.message));
  assert.ok(await page.isVisible('#restart'));

  await page.context().close();
});

test('an address naming no adapter shows the adapters as links, whatever it holds', async () => {
  for (const adapter of ['plasma', '--headless', '--script=video.dat', 'vga --headless', 'VGA']) {
    const page = await openPage('?adapter=' + encodeURIComponent(adapter));
    await page.waitForSelector('#notice.shown', { timeout: waitLimit });
    const notice = await page.textContent('#notice');
    assert.ok(notice.includes(`“${adapter}”`), `${adapter}: ${notice}`);
    assert.ok(!/ValidationError|not in \{|--adapter|Usage/.test(notice), `${adapter}: ${notice}`);
    const links = await page.$$eval('#notice a', (all) => all.map((a) => [a.textContent, a.getAttribute('href')]));
    assert.deepEqual(links, [['VGA', '/?adapter=vga'], ['EGA', '/?adapter=ega'], ['CGA', '/?adapter=cga'],
                             ['Hercules', '/?adapter=hercules'], ['no adapter', '/?adapter=none'],
                             ['The default start', '/']], adapter);
    assert.equal((await page.evaluate(() => window.pendulumTest.ended)).status, 2);
    await page.context().close();
  }
});

test('each adapter\'s link shows that adapter: a set-up on EGA leaves VGA\'s address to VGA', async () => {
  const page = await startSimulation('?adapter=ega');
  await page.goto(origin + '/?adapter=vga');
  await waitForText(page, adapterQuestion);
  await page.keyboard.press('Enter');
  await waitForText(page, calibration);
  await page.keyboard.press('Enter');
  await waitForText(page, helpPrompt);
  const size = () => page.evaluate(() => [document.getElementById('screen').width, document.getElementById('screen').height]);
  assert.deepEqual(await size(), [640, 480]);
  for (const [query, expected] of [['?adapter=ega', [640, 350]], ['/', [640, 480]], ['?adapter=vga', [640, 480]]]) {
    await page.goto(origin + (query === '/' ? '/' : '/' + query));
    await waitForText(page, helpPrompt); // each kept its own set-up
    assert.deepEqual(await size(), expected, query);
  }
  await page.context().close();
});

// A phone: 390×844 CSS pixels, touch only.
async function openPhone(query = '') {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3,
                                             isMobile: true, hasTouch: true });
  const page = await openPage(query, context);
  return page;
}

test('on a phone the set-up, the parameter screen and the run go by taps alone', async () => {
  const page = await openPhone();
  await waitForText(page, adapterQuestion);
  assert.ok(await page.isVisible('#touchkeys'), 'the key bar is shown on a touch screen');
  const shown = await page.evaluate(() => document.getElementById('screen').getBoundingClientRect().width);
  assert.ok(shown >= 389, `the screen is ${shown} px wide in portrait`);
  assert.ok(await page.isVisible('#touchkeys .field[data-key="3"]'), 'the adapter\'s digits while its field waits');
  await page.tap('#screen'); // Enter: VGA
  await waitForText(page, calibration);
  await page.tap('#screen'); // Enter: the calibration as it is
  await waitForText(page, helpPrompt);
  assert.ok(!(await page.isVisible('#touchkeys .field[data-key="3"]')), 'no digits while no field waits');
  await page.tap('#touchkeys [data-key="n"]');
  await waitForText(page, 'Ratio of length 2 to length 1 =');
  assert.ok(await page.isVisible('#touchkeys .field[data-key="7"]'), 'digits while a field waits');
  // Length ratio 1.5, mass ratio the default, velocity -3, the other suggested, step .01.
  for (const answer of ['1.5', '', '-3', '', '.01']) {
    for (const key of answer) await page.tap(`#touchkeys .field[data-key="${key}"]`);
    await page.tap('#touchkeys [data-key="Enter"]');
    await page.waitForTimeout(150);
  }
  await waitForText(page, 'integration stepsize = .01');
  await waitForSteps(page, 5);
  const p = (await state(page)).PendulumParameters;
  assert.deepEqual([p.length2, p.mass2, p.initialVelocity, p.otherInitialVelocity, p.stepSize],
                   [1.5, 0.5, -3, -2.989999771118164, Math.fround(0.01)]);
  // The status line follows the screen a few times a second.
  await page.waitForFunction(() => /^Running/.test(document.getElementById('status').textContent), null,
                             { timeout: waitLimit });
  assert.deepEqual(page.problems, []);
  await page.context().close();
});

test('the status line tells the set-up, the calibration, the run, a pause and the end apart', async () => {
  const page = await openPage();
  // What the page is, for a search, a tab and a screen reader; the keys without scrolling.
  assert.match(await page.title(), /^Double pendulum/);
  assert.match(await page.getAttribute('meta[name="description"]', 'content'), /chaos/);
  assert.match(await page.getAttribute('#screen', 'aria-label'), /Double pendulum screen/);
  assert.ok(await page.isVisible('#keyline'), 'the keys on a line above the screen at 1024 wide');
  const statusComes = (pattern) => page.waitForFunction(
      (source) => new RegExp(source).test(document.getElementById('status').textContent), pattern.source,
      { timeout: waitLimit });
  await statusComes(/^Set-up/);
  await page.keyboard.press('Enter');
  await statusComes(/^Calibration/);
  await page.keyboard.press('Enter');
  await statusComes(/^Running/);
  await page.keyboard.press('p');
  await statusComes(/^Paused/);
  assert.ok((await page.textContent('#live')).includes('Press any key to continue'),
            'the screen reader hears the changed row');
  await page.keyboard.press('e'); // ends the pause
  await page.keyboard.press('e');
  await statusComes(/ended/);
  await page.context().close();
});

// A fresh context whose requests for `file` the route answers.
async function openWithRoute(file, handler) {
  const context = await browser.newContext({ serviceWorkers: 'block' });
  await context.route(`**/${file}`, handler);
  return openPage('', context);
}

test('each loading failure is said in time, with what to do', async () => {
  const wasm = readFileSync(path.join(pageDir, 'pendulum.wasm'));
  // A failure the page can see is said as it happens, long before any of its waits could
  // have said it (on a quiet machine within a second: bench/page_figures.mjs); a stalled
  // download is said once nothing came for 12 s.
  const soon = 5000;
  const cases = [
    { name: 'wasm missing', kind: 'missing', within: soon,
      open: () => openWithRoute('pendulum.wasm', (route) => route.fulfill({ status: 404, body: 'gone' })) },
    { name: 'wasm truncated', kind: 'damaged', within: soon,
      open: () => openWithRoute('pendulum.wasm', (route) => route.fulfill({
        status: 200, contentType: 'application/wasm', body: wasm.subarray(0, 4000) })) },
    { name: 'pendulum.js missing', kind: 'missing', within: soon,
      open: () => openWithRoute('pendulum.js', (route) => route.fulfill({ status: 404, body: 'gone' })) },
    { name: 'wasm stalled', kind: 'stalled', after: 12000, within: 15000,
      open: () => openWithRoute('pendulum.wasm', () => { /* never answered */ }) },
    { name: 'no WebAssembly', kind: 'webassembly', within: soon,
      open: async () => {
        const context = await browser.newContext({ serviceWorkers: 'block' });
        await context.addInitScript(() => { delete window.WebAssembly; });
        return openPage('', context);
      } },
  ];
  // The stalled request waits beside the others, which go one at a time.
  const check = async (c) => {
    const page = await c.open();
    await page.waitForFunction(() => window.pendulumTest.failure !== null, null, { timeout: c.within + 5000 });
    const failure = await page.evaluate(() => window.pendulumTest.failure);
    assert.equal(failure.kind, c.kind, c.name);
    // From the start of the page's loading, by the page's own clock.
    assert.ok(failure.at <= c.within && failure.at >= (c.after ?? 0), `${c.name}: said after ${failure.at} ms`);
    assert.ok(await page.isVisible('#notice'), c.name);
    assert.ok(!(await page.textContent('#status')).includes('Loading'), c.name);
    if (c.kind !== 'webassembly') assert.ok(await page.isVisible('#notice button'), `${c.name}: a retry`);
    await page.context().close();
  };
  const stalled = cases.filter((c) => c.kind === 'stalled');
  await Promise.all([...stalled.map(check), (async () => {
    for (const c of cases.filter((c) => c.kind !== 'stalled')) await check(c);
  })()]);
});

test('the page says it needs JavaScript when it is off', async () => {
  const context = await browser.newContext({ javaScriptEnabled: false });
  const page = await context.newPage();
  await page.goto(origin + '/');
  assert.match(await page.textContent('body'), /needs JavaScript/);
  await context.close();
});

test('without IndexedDB the program runs and says its settings will not be kept', async () => {
  for (const removal of [() => { delete window.indexedDB; },
                         () => { indexedDB.open = () => ({}); }]) { // never answers
    const context = await browser.newContext({ serviceWorkers: 'block' });
    await context.addInitScript(removal);
    const page = await openPage('', context);
    await waitForText(page, adapterQuestion);
    assert.equal(await page.evaluate(() => window.pendulumTest.storage), false);
    assert.match(await page.textContent('#status'), /settings will not be kept/);
    await page.keyboard.press('Enter');
    await waitForText(page, calibration);
    await page.keyboard.press('Enter');
    await waitForText(page, helpPrompt); // the set-up's video.dat written to memory
    await context.close();
  }
});

test('after one visit the page works offline', async () => {
  const page = await startSimulation();
  await page.waitForFunction(async () => (await navigator.serviceWorker.ready) !== null, null, { timeout: waitLimit });
  await page.reload(); // now the worker has every file in its cache
  await waitForText(page, helpPrompt);
  await page.context().setOffline(true);
  await page.reload();
  await waitForText(page, helpPrompt);
  assert.equal(await page.evaluate(() => window.pendulumTest.failure), null);
  await page.context().close();
});

test('an address with parameter options starts that run, checked as the command line checks them', async () => {
  const page = await openPage('?length-ratio=1&mass-ratio=1.5&velocity=-4&step=0.01');
  await waitForText(page, adapterQuestion);
  await page.keyboard.press('Enter');
  await waitForText(page, calibration);
  await page.keyboard.press('Enter');
  await waitForText(page, 'integration stepsize = .01');
  const p = (await state(page)).PendulumParameters;
  assert.deepEqual([p.length2, p.mass2, p.initialVelocity, p.otherInitialVelocity, p.stepSize],
                   [1, 1.5, -4, -3.989999771118164, Math.fround(0.01)]);
  // The link to this run gives the same run back, the other velocity as the single it is.
  const link = await page.evaluate(() => window.pendulumTest.runAddress());
  assert.equal(link, origin + '/?length-ratio=1&mass-ratio=1.5&velocity=-4&other-velocity=-3.9899998&step=0.01');
  await page.goto(link);
  await waitForText(page, 'integration stepsize = .01'); // the set-up is kept
  assert.deepEqual((await state(page)).PendulumParameters, p);
  await page.context().close();

  const cases = [
    ['?velocity=abc', 'velocity', '"abc" is not a number (or too large)', '/'],
    ['?adapter=ega&length-ratio=0', 'length-ratio', '0 is refused: the ratio must be above 0', '/?adapter=ega'],
    ['?step=-1&velocity=3', 'step', '-1 is refused: the step size must be above 0', '/?velocity=3'],
    ['?other-velocity=1e39', 'other-velocity', '"1e39" is not a number (or too large)', '/'],
    ['?mass-ratio=%2Bx%20--headless', 'mass-ratio', '"+x --headless" is not a number (or too large)', '/'],
  ];
  for (const [query, option, reason, without] of cases) {
    const refused = await openPage(query);
    await refused.waitForSelector('#notice.shown', { timeout: waitLimit });
    const notice = await refused.textContent('#notice');
    assert.ok(notice.includes(`Its ${option} is refused: ${reason}`), `${query}: ${notice}`);
    assert.ok(!/ValidationError|Usage|--help/.test(notice), `${query}: ${notice}`);
    const links = await refused.$$eval('#notice a', (all) => all.map((a) => [a.textContent, a.getAttribute('href')]));
    assert.deepEqual(links, [[`Without the ${option}`, without], ['The default start', '/']], query);
    assert.equal((await refused.evaluate(() => window.pendulumTest.ended)).status, 2);
    await refused.context().close();
  }
});

test('the screen is scaled by whole pixels where the window allows it, or fitted on request', async () => {
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
  const page = await openPage('', context);
  await waitForText(page, adapterQuestion);
  assert.ok(await page.isVisible('#side dl.keys'), 'the keys beside the screen on a wide window');
  await page.keyboard.press('Enter');
  await waitForText(page, calibration);
  await page.keyboard.press('Enter');
  await waitForText(page, helpPrompt);
  const shown = () => page.evaluate(() => {
    const box = document.getElementById('screen').getBoundingClientRect();
    return [box.width, box.height];
  });
  assert.deepEqual(await shown(), [1280, 960], 'twice 640×480');
  await page.click('#sharp');
  const [width, height] = await shown();
  assert.ok(width > 1280 && Math.abs(width / height - 4 / 3) < 0.001, `fitted at ${width}×${height}`);
  await page.reload(); // the choice is kept
  await waitForText(page, helpPrompt);
  assert.deepEqual(await shown(), [width, height]);
  await context.close();

  // At 1280×720 what the page shows and its keys are there without scrolling.
  const small = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  const first = await openPage('', small);
  await waitForText(first, adapterQuestion);
  assert.ok(await first.evaluate(() => {
    const keys = document.querySelector('#side dl.keys').getBoundingClientRect();
    return keys.height > 0 && keys.bottom <= innerHeight;
  }));
  await small.close();
});

test('the page opened as a file says it needs a web server; it names its manifest and icons', async () => {
  const page = await openPage();
  const manifest = await (await page.request.get(origin + '/manifest.webmanifest')).json();
  assert.equal(manifest.start_url, './');
  assert.deepEqual(manifest.icons.map((icon) => icon.sizes), ['192x192', '512x512', 'any']);
  for (const icon of manifest.icons)
    assert.equal((await page.request.get(origin + '/' + icon.src)).status(), 200, icon.src);
  await page.goto('file://' + path.join(pageDir, 'index.html'));
  await page.waitForFunction(() => window.pendulumTest.failure !== null, null, { timeout: 2000 });
  assert.equal((await page.evaluate(() => window.pendulumTest.failure)).kind, 'file');
  await page.context().close();
});

test('the settings an earlier page kept for every adapter go to the adapter they name', async () => {
  const page = await startSimulation('?adapter=ega');
  // The layout of earlier pages: one video.dat in /pendulum itself.
  await page.evaluate(() => new Promise((resolve, reject) => {
    const request = indexedDB.open('/pendulum');
    request.onerror = reject;
    request.onsuccess = () => {
      const store = request.result.transaction('FILE_DATA', 'readwrite').objectStore('FILE_DATA');
      const read = store.get('/pendulum/ega/video.dat');
      read.onsuccess = () => {
        store.put(read.result, '/pendulum/video.dat');
        store.delete('/pendulum/ega/video.dat');
        store.delete('/pendulum/ega');
        store.transaction.oncomplete = resolve;
      };
    };
  }));
  await page.goto(origin + '/?adapter=vga');
  await waitForText(page, adapterQuestion); // not VGA's: VGA is asked for
  await page.goto(origin + '/?adapter=ega');
  await waitForText(page, helpPrompt); // EGA's, moved to its folder
  assert.equal((await state(page)).VideoSettings.adapter, 2);
  await page.context().close();
});
