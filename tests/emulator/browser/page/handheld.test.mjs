// `pelmora run` in a real browser: Chromium, driven by playwright-core, opens the printed address
// on a handheld of its own and uses it as a person would. Run by CTest, which names the command
// and the browser in PELMORA_COMMAND and PELMORA_CHROMIUM; PELMORA_SCREENSHOT and
// PELMORA_GERMAN_SCREENSHOT, when set, are where the pictures of the bound state go (in English
// at 240x320, in German at 480x640).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const command = process.env.PELMORA_COMMAND;
const browserPath = process.env.PELMORA_CHROMIUM;
const screenshotPath = process.env.PELMORA_SCREENSHOT;
const germanScreenshotPath = process.env.PELMORA_GERMAN_SCREENSHOT;
assert.ok(command && browserPath, 'PELMORA_COMMAND and PELMORA_CHROMIUM name the command and the browser');

// Chromium as a test browser on a machine without a network: nothing of its own in the background.
const quietBrowser = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

let folder, handheld, address, browser;

function started(child) {
  return new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error('no address within 60 s: ' + seen)), 60000);
    child.stdout.on('data', (data) => {
      seen += data;
      const found = seen.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32}/);
      if (found) { clearTimeout(timer); resolve(found[0]); }
    });
    child.on('exit', (code) => reject(new Error('pelmora run ended with ' + code + ': ' + seen)));
  });
}

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'pelmora-browser-'));
  handheld = spawn(command, ['run', '--root', join(folder, 'handheld')], { stdio: ['ignore', 'pipe', 'inherit'] });
  address = await started(handheld);
  browser = await chromium.launch({ executablePath: browserPath, args: quietBrowser });
});

after(async () => {
  if (browser) await browser.close();
  if (handheld && handheld.exitCode === null) {
    const ended = new Promise((resolve) => handheld.on('exit', (code, signal) => resolve({ code, signal })));
    handheld.kill('SIGINT');
    const { code } = await ended;
    assert.equal(code, 0, 'Ctrl-C switches the handheld off and ends the command cleanly');
  }
  rmSync(folder, { recursive: true, force: true });
});

const origin = () => new URL(address).origin;

test('without the token every request is refused', async () => {
  const page = await browser.newPage();
  const refused = await page.goto(origin() + '/');
  assert.equal(refused.status(), 403);
  assert.match(await page.textContent('body'), /token/);
  for (const path of ['/events', '/page/handheld.js', '/step', '/?token=' + '0'.repeat(32)]) {
    const response = await fetch(origin() + path);
    assert.equal(response.status, 403, path);
  }
  const step = await fetch(origin() + '/step', { method: 'POST', headers: { Origin: origin() }, body: '{"step":["rotate"]}' });
  assert.equal(step.status, 403, 'a step without the token');
  await page.close();
});

test('the page shows the handheld and takes its input', async () => {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(address);
  await page.locator('#connection', { hasText: 'live' }).waitFor();
  // 240 x 320 drawn at twice its size, the navigation bar at the top, the clock in it.
  const screen = page.locator('#screen');
  const box = await screen.boundingBox();
  assert.equal(Math.round(box.width), 480);
  assert.equal(Math.round(box.height), 640);
  await page.locator('.nav .start').waitFor();
  assert.match(await page.textContent('#clock'), /^\d\d:\d\d$/);
  // The neighbourhood of the default world, without PINs.
  await page.locator('#neighbourhood', { hasText: 'GPS Receiver' }).waitFor();
  assert.doesNotMatch(await page.textContent('.panels'), /pin/i);
  // Its switch moves a device out of range and back, through the handheld's world.
  const headset = page.locator('#neighbourhood tr', { hasText: 'Headset' });
  await headset.locator('input[data-switch="range"]').uncheck();
  await headset.locator('label', { hasText: 'out of range' }).waitFor();
  await headset.locator('input[data-switch="range"]').check();
  await headset.locator('label', { hasText: /^in range$/ }).waitFor();
  // Beside it, whether a search finds the device: the serial adapter is hidden until switched.
  const adapter = page.locator('#neighbourhood tr', { hasText: 'Serial Adapter' });
  await adapter.locator('label', { hasText: /^hidden$/ }).waitFor();
  await adapter.locator('input[data-switch="discoverable"]').check();
  await adapter.locator('label', { hasText: /^discoverable$/ }).waitFor();
  await adapter.locator('input[data-switch="discoverable"]').uncheck();
  await adapter.locator('label', { hasText: /^hidden$/ }).waitFor();
  // Rotating goes through the handheld and comes back on the stream.
  await page.click('#rotate');
  await page.waitForFunction(() => document.getElementById('screen').style.width === '320px');
  assert.equal(await page.inputValue('#screen-size'), '320x240');
  await page.selectOption('#screen-size', '240x320');
  await page.waitForFunction(() => document.getElementById('screen').style.width === '240px');
  assert.deepEqual(errors, []);
  await page.close();
});

// Everything the handheld sends the page: each message of the event stream and each answer to a
// step, as the browser received them.
async function recordWhatReachesThePage(page) {
  const received = [];
  const devtools = await page.context().newCDPSession(page);
  await devtools.send('Network.enable');
  devtools.on('Network.eventSourceMessageReceived', (message) => received.push(message.data));
  page.on('response', async (response) => {
    // A page closed while an answer was under way has nothing more to record.
    if (new URL(response.url()).pathname === '/step') received.push(await response.text().catch(() => ''));
  });
  return received;
}

async function waitUntil(condition, what, seconds = 10) {
  for (const end = Date.now() + seconds * 1000; !condition(); await new Promise((resolve) => setTimeout(resolve, 50)))
    if (Date.now() > end) throw new Error('not within ' + seconds + ' s: ' + what);
}

// A person's tap: the mouse pressed and let go at the centre of what the page drew, wherever
// that is; the handheld decides what it hits.
async function tapCentre(page, target) {
  // The screen is drawn anew with each change: a target replaced meanwhile is looked up again.
  for (let tries = 0; ; tries++) {
    await target.waitFor();
    const box = await target.boundingBox();
    if (box) return page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    assert.ok(tries < 20, 'the target stays on the screen long enough to be tapped');
  }
}

// A handheld of the test's own, so that what it binds leaves the shared one as it was; in the
// language `language` when given.
async function ownHandheld(name, language, more = []) {
  if (language) execFileSync(command, ['install', '--lang', language, '--root', join(folder, name)], { stdio: 'ignore' });
  const child = spawn(command, ['run', '--root', join(folder, name), ...more], { stdio: ['ignore', 'pipe', 'inherit'] });
  const own = await started(child);
  return {
    address: own,
    async stop() {
      const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
      child.kill('SIGINT');
      assert.equal(await exited, 0);
    },
  };
}

async function openPage(at) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const received = await recordWhatReachesThePage(page);
  await page.goto(at);
  await page.locator('#connection', { hasText: 'live' }).waitFor();
  return { page, errors, received, screen: page.locator('#screen') };
}

async function picture(page, path) {
  mkdirSync(dirname(path), { recursive: true });
  const main = await page.locator('main').boundingBox();
  await page.screenshot({ path, clip: { x: 0, y: 0, width: 1280, height: Math.ceil(main.y + main.height) } });
}

// From the Settings screen to the applet's Devices page.
async function openApplet(page, screen) {
  await page.waitForFunction(() => {
    const icon = document.querySelector('#screen .cpl-item img');
    return icon && icon.complete && icon.naturalWidth > 0;
  });
  await screen.getByRole('button', { name: 'Pelmora' }).click();
  await screen.locator('.tab.active', { hasText: 'Devices' }).waitFor();
}

// The Devices page, then a search that finds the devices around.
async function openAndSearch(page, screen) {
  await openApplet(page, screen);
  await tapCentre(page, screen.getByRole('button', { name: 'Search for Devices' }));
  await screen.getByRole('row', { name: /^GPS Receiver 00:12:ab:34:cd:56/ }).waitFor({ timeout: 20000 });
}

test('a new user binds the GPS receiver of the default world by tapping and typing', async () => {
  const pin = '0000';  // the receiver's fixed PIN, as its manual gives it
  const { page, errors, received, screen } = await openPage(address);

  // The Settings screen shows the applet's item with its icon; a tap opens it on Devices.
  await openAndSearch(page, screen);
  // The discoverable devices in range come in as rows; the serial adapter answers by address
  // only and does not.
  await screen.getByRole('row', { name: /^Headset / }).waitFor();
  assert.equal(await screen.getByRole('row', { name: /Serial Adapter/ }).count(), 0);
  await screen.getByRole('tab', { name: 'Settings' }).waitFor();

  // Pick the receiver and bind it with the soft key: the PIN dialog asks.
  await tapCentre(page, screen.getByRole('row', { name: /^GPS Receiver 00:12:ab:34:cd:56/ }));
  await screen.locator('.list-row.selected', { hasText: 'GPS Receiver' }).waitFor();
  await tapCentre(page, screen.getByRole('button', { name: 'Bind', exact: true }));
  // The prompt above the PIN box reaches down over it; a tap on the box's middle still reaches
  // the box, and the keys go there.
  const pinEdit = screen.getByRole('textbox');
  await tapCentre(page, pinEdit);
  await screen.locator('.edit.focused').waitFor();
  await page.keyboard.type(pin, { delay: 60 });
  // The handheld has all four characters and shows them masked, one * each.
  await screen.locator('.edit', { hasText: /^\*\*\*\*$/ }).waitFor();
  await tapCentre(page, screen.getByRole('button', { name: 'OK', exact: true }));

  // Bound: the row shows its service and port, the port is registered for the receiver's
  // channel, and the store holds the binding.
  const bound = screen.getByRole('row', { name: /^GPS Receiver\(NMEA Output\) 00:12:ab:34:cd:56 COM\d+$/ });
  await bound.waitFor({ timeout: 30000 });
  const port = (await bound.textContent()).match(/COM\d+/)[0];
  const registered = page.locator('#ports tr', { hasText: port + ':' });
  await registered.waitFor();
  assert.match(await registered.textContent(), /btd\.dll\s*00:12:ab:34:cd:56\s*1\b/);
  await page.locator('#store tr', { hasText: port }).filter({ hasText: 'GPS Receiver(NMEA Output)' }).waitFor();
  assert.equal(await pinEdit.count(), 0, 'the PIN dialog has closed');

  if (screenshotPath) await picture(page, screenshotPath);
  // The PIN was typed in the browser and went to the handheld; nothing came back with it.
  assert.ok(received.some((message) => message.includes('NMEA Output')), 'the stream was recorded');
  for (const message of received) assert.ok(!message.includes(pin), 'a message to the page holds the PIN: ' + message.slice(0, 200));
  assert.deepEqual(errors, []);
  await page.close();
});

test('the scanner is bound across a rotation, then moved to another port in the COM port dialog', async () => {
  const pin = '1234';  // the scanner's, as its manual gives it
  const own = await ownHandheld('scanner');
  try {
  const { page, errors, received, screen } = await openPage(own.address);
  await openAndSearch(page, screen);
  await tapCentre(page, screen.getByRole('row', { name: /^Barcode Scanner / }));
  await screen.locator('.list-row.selected', { hasText: 'Barcode Scanner' }).waitFor();
  await tapCentre(page, screen.getByRole('button', { name: 'Bind', exact: true }));
  const pinEdit = screen.getByRole('textbox');
  await pinEdit.waitFor();

  // Turned while the PIN dialog asks: the dialog stays, the menu bar spans the new width at
  // once, and the box still takes the tap and the keys.
  await page.click('#rotate');
  await page.waitForFunction(() => document.getElementById('screen').style.width === '320px');
  await page.waitForFunction(() => [...document.querySelectorAll('#screen .menubar')].some((bar) => bar.offsetWidth === 320));
  await tapCentre(page, pinEdit);
  await screen.locator('.edit.focused').waitFor();
  await page.keyboard.type(pin, { delay: 40 });
  await screen.locator('.edit', { hasText: /^\*\*\*\*$/ }).waitFor();
  // Enter is the dialog's default button.
  await page.keyboard.press('Enter');
  await screen.getByRole('row', { name: /^Barcode Scanner\(Port A\) 00:80:98:25:a1:b2 COM9$/ }).waitFor({ timeout: 30000 });
  await screen.getByRole('row', { name: /^Barcode Scanner\(Port B\) 00:80:98:25:a1:b2 COM8$/ }).waitFor();
  await page.selectOption('#screen-size', '240x320');
  await page.waitForFunction(() => document.getElementById('screen').style.width === '240px');

  // Port A to another port: Menu, Change COM Port..., then the combo box.
  await tapCentre(page, screen.getByRole('row', { name: /^Barcode Scanner\(Port A\)/ }));
  await screen.locator('.list-row.selected', { hasText: 'Port A' }).waitFor();
  await tapCentre(page, screen.getByRole('button', { name: 'Menu', exact: true }));
  await tapCentre(page, screen.getByRole('menuitem', { name: 'Change COM Port...' }));
  const combo = screen.getByRole('combobox');
  const ok = screen.getByRole('button', { name: 'OK', exact: true });
  await combo.waitFor();
  // Closed, the box is one line high and leaves OK free.
  const [comboBox, okBox] = [await combo.boundingBox(), await ok.boundingBox()];
  assert.ok(comboBox.y + comboBox.height <= okBox.y, 'the closed combo box ends above OK');
  // Its list opens over the dialog; a tap on an entry chooses it and closes the list.
  await tapCentre(page, combo);
  const list = screen.getByRole('listbox');
  await list.waitFor();
  const entries = await list.getByRole('option').allTextContents();
  assert.ok(entries.length >= 2 && !entries.includes('COM9') && !entries.includes('COM8'), 'free ports only: ' + entries);
  const chosen = entries[1];
  await tapCentre(page, list.getByRole('option', { name: chosen, exact: true }));
  await list.waitFor({ state: 'detached' });
  await combo.filter({ hasText: chosen }).waitFor();
  await tapCentre(page, ok);
  await screen.getByRole('row', { name: new RegExp('^Barcode Scanner\\(Port A\\) 00:80:98:25:a1:b2 ' + chosen + '$') }).waitFor();

  for (const message of received) assert.ok(!message.includes(pin), 'a message to the page holds the PIN: ' + message.slice(0, 200));
  assert.deepEqual(errors, []);
  await page.close();
  } finally {
    await own.stop();
  }
});

test('on every screen size the page is laid out at once and taps land where it is drawn', async () => {
  const own = await ownHandheld('sizes');
  try {
  const { page, errors, screen } = await openPage(own.address);
  await page.waitForFunction(() => document.querySelector('#screen .cpl-item'));
  await openAndSearch(page, screen);
  await screen.getByRole('row', { name: /^Headset / }).waitFor();
  const sizes = ['320x240', '480x640', '640x480', '480x800', '240x240', '240x320'];
  for (const [turn, size] of sizes.entries()) {
    const [width, height] = size.split('x').map(Number);
    const unit = Math.min(width, height) >= 480 ? 2 : 1;  // the VGA screens: 192 dpi
    await page.selectOption('#screen-size', size);
    await page.waitForFunction((expected) => document.getElementById('screen').style.width === expected + 'px', width);
    // The menu bar spans the screen at its foot, twice as high on the VGA screens.
    await page.waitForFunction(([w, h, u]) => [...document.querySelectorAll('#screen .menubar')].some((bar) =>
      bar.offsetWidth === w && bar.offsetTop + bar.offsetHeight === h && bar.offsetHeight === 26 * u), [width, height, unit]);
    // The tabs are where the handheld has them: a tap on Settings opens it, one on Devices comes back.
    await tapCentre(page, screen.getByRole('tab', { name: 'Settings' }));
    await screen.locator('.tab.active', { hasText: 'Settings' }).waitFor();
    await tapCentre(page, screen.getByRole('tab', { name: 'Devices' }));
    await screen.locator('.tab.active', { hasText: 'Devices' }).waitFor();
    // A tap on a row selects that one, another row each time.
    const name = turn % 2 ? 'GPS Receiver' : 'Headset';
    await tapCentre(page, screen.getByRole('row', { name: new RegExp('^' + name + ' ') }));
    await screen.locator('.list-row.selected', { hasText: name }).waitFor({ timeout: 5000 })
      .catch((error) => { throw new Error(size + ': ' + error.message); });
  }
  assert.deepEqual(errors, []);
  await page.close();
  } finally {
    await own.stop();
  }
});

test('a handheld in German shows the control panel and the applet in German at 480x640', async () => {
  const own = await ownHandheld('german', '0x407');
  try {
    const { page, errors, screen } = await openPage(own.address);
    await page.selectOption('#screen-size', '480x640');
    await page.waitForFunction(() => document.getElementById('screen').style.width === '480px');
    // The shell's own words follow the device's language.
    await page.locator('.nav .title', { hasText: 'Einstellungen' }).waitFor();
    await screen.locator('.sheet-tabs .tab.active', { hasText: 'Verbindungen' }).waitFor();
    await screen.getByRole('button', { name: 'Pelmora' }).click();
    await screen.locator('.tab.active', { hasText: 'Geräte' }).waitFor();
    await tapCentre(page, screen.getByRole('button', { name: 'Nach Geräten suchen' }));
    await tapCentre(page, screen.getByRole('row', { name: /^GPS Receiver 00:12:ab:34:cd:56/ }));
    await screen.locator('.list-row.selected', { hasText: 'GPS Receiver' }).waitFor();
    await tapCentre(page, screen.getByRole('button', { name: 'Zuweisen', exact: true }));
    await tapCentre(page, screen.getByRole('textbox'));
    await page.keyboard.type('0000', { delay: 40 });
    await screen.locator('.edit', { hasText: /^\*\*\*\*$/ }).waitFor();
    await tapCentre(page, screen.getByRole('button', { name: 'OK', exact: true }));
    await screen.getByRole('row', { name: /^GPS Receiver\(NMEA Output\) 00:12:ab:34:cd:56 COM\d+$/ }).waitFor({ timeout: 30000 });
    await screen.getByRole('columnheader', { name: 'Anschluss' }).waitFor();
    if (germanScreenshotPath) await picture(page, germanScreenshotPath);
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    await own.stop();
  }
});

// The README's replay of a recorded session: its line, with the test's own root and file.
function readmeReplayLine() {
  const readme = readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), '../../../../README.md'), 'utf8');
  const found = readme.match(/^PELMORA_PIN1=(\S+) \.\/pelmora --root (\S+) script (\S+)$/m);
  assert.ok(found, 'the README shows how to replay a recorded session');
  return { pin: found[1], root: found[2], file: found[3] };
}

test('a session recorded in the browser is replayed by pelmora script, every step holding, no PIN in it', async () => {
  const replayLine = readmeReplayLine();
  const pin = replayLine.pin;  // the GPS receiver's, typed below
  const recordedFile = join(folder, 'recorded.script');
  const own = await ownHandheld('recording', undefined, ['--record', recordedFile]);
  let saved;
  try {
    const { page, errors, received, screen } = await openPage(own.address);
    page.on('response', async (response) => {
      if (new URL(response.url()).pathname === '/expect') received.push(await response.text().catch(() => ''));
    });
    // --record starts with the switch on; off and on again, it goes on with the same script.
    const recordSwitch = page.getByRole('checkbox', { name: 'Record' });
    await page.waitForFunction(() => document.getElementById('record').checked);
    await recordSwitch.uncheck();
    await page.locator('#expect-this[disabled]').waitFor();
    await recordSwitch.check();
    await page.locator('#recording-status', { hasText: /^recording: \d+ steps$/ }).waitFor();

    // The README's road: the item, Search, the receiver's row, Bind, the PIN, OK.
    await openAndSearch(page, screen);
    await tapCentre(page, screen.getByRole('row', { name: /^GPS Receiver 00:12:ab:34:cd:56/ }));
    await screen.locator('.list-row.selected', { hasText: 'GPS Receiver' }).waitFor();
    await tapCentre(page, screen.getByRole('button', { name: 'Bind', exact: true }));
    const pinEdit = screen.getByRole('textbox');
    await tapCentre(page, pinEdit);
    await screen.locator('.edit.focused').waitFor();
    await page.keyboard.type(pin, { delay: 60 });
    await screen.locator('.edit', { hasText: /^\*\*\*\*$/ }).waitFor();
    // Expect this on the PIN box: what the screen shows of it, its mask.
    await page.click('#expect-this');
    await tapCentre(page, pinEdit);
    await page.locator('#expected', { hasText: 'expect text 1013 ****' }).waitFor();
    await tapCentre(page, screen.getByRole('button', { name: 'OK', exact: true }));
    const bound = screen.getByRole('row', { name: /^GPS Receiver\(NMEA Output\) 00:12:ab:34:cd:56 COM\d+$/ });
    await bound.waitFor({ timeout: 30000 });
    const port = (await bound.textContent()).match(/COM\d+/)[0];

    // Expect this on the bound row: the list's rows and that row, and the tap is no input.
    await page.click('#expect-this');
    await tapCentre(page, bound);
    await page.locator('#expected', { hasText: 'expect row 0 "GPS Receiver(NMEA Output)" 00:12:ab:34:cd:56 ' + port }).waitFor();
    assert.equal(await screen.locator('.list-row.selected').count(), 0, 'the tap that named the row did not select it');

    // Save: the script as a file, the one --record has written as it grew.
    const download = page.waitForEvent('download');
    await page.click('#save-script');
    saved = join(folder, 'saved.script');
    await (await download).saveAs(saved);
    const script = readFileSync(saved, 'utf8');
    assert.equal(readFileSync(recordedFile, 'utf8'), script);
    assert.match(script, /^keys \$\{PELMORA_PIN1\}$/m);
    assert.match(script, /^expect text 1013 \*\*\*\*$/m);
    // Each tap as the pen down and up, saying what it went down on.
    assert.match(script, /^pen down \d+ \d+  # (default )?button 1005 "Search for Devices"\nwait\npen up \d+ \d+\nwait$/m);
    assert.match(script, /^pen down \d+ \d+  # list \d+ row \d+ "GPS Receiver"$/m);
    assert.ok(!script.includes(pin), 'the saved script holds the PIN:\n' + script);
    for (const message of received) assert.ok(!message.includes(pin), 'a message to the page holds the PIN: ' + message.slice(0, 200));
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    await own.stop();
  }

  // The replay, as the README gives it: a fresh root, the PIN in the environment.
  const replay = spawnSync(command, ['--root', join(folder, 'replayed'), 'script', saved], {
    env: { ...process.env, PELMORA_PIN1: pin }, encoding: 'utf8', timeout: 120000,
  });
  assert.equal(replay.status, 0, replay.stdout + replay.stderr);
  assert.match(replay.stdout, /every step held \(\d+ steps\)/);
  assert.match(replay.stdout, /keys \*\*\*/);
  assert.match(replay.stdout, /expect row 0 "GPS Receiver\(NMEA Output\)"/);
  assert.ok(!replay.stdout.includes(pin) && !replay.stderr.includes(pin), 'the transcript holds the PIN:\n' + replay.stdout);
});

test('a page whose run has ended says so and how to reopen it', async () => {
  const own = spawn(command, ['run', '--root', join(folder, 'ended')], { stdio: ['ignore', 'pipe', 'inherit'] });
  const ownAddress = await started(own);
  const page = await browser.newPage();
  await page.goto(ownAddress);
  await page.locator('#connection', { hasText: 'live' }).waitFor();
  assert.equal(await page.locator('#ended').isVisible(), false, 'a live page shows no notice');
  const exited = new Promise((resolve) => own.on('exit', (code) => resolve(code)));
  own.kill('SIGINT');
  assert.equal(await exited, 0);
  const notice = page.getByRole('alert');
  await notice.filter({ hasText: 'This run of the handheld has ended' }).waitFor();
  assert.match(await notice.textContent(), /\.\/pelmora run/);
  assert.equal(await page.textContent('#connection'), 'run ended');
  await page.close();
});

test('the radio panels show the trace as it grows and where a track has the receiver', async () => {
  // The receiver bound to COM9 and playing the example track, its link key in the world.
  const root = join(folder, 'radio');
  const examples = join(dirname(dirname(dirname(dirname(process.cwd())))), 'examples');
  for (const args of [['reg', 'import', join(examples, 'gps_on_com9.reg')], ['world', join(examples, 'gps_track', 'world.json')]]) {
    const done = spawn(command, ['--root', root, ...args], { stdio: 'ignore' });
    assert.equal(await new Promise((resolve) => done.on('exit', resolve)), 0, args.join(' '));
  }
  const trace = join(folder, 'radio.btsnoop');
  const own = spawn(command, ['run', '--root', root, '--trace', trace], {
    stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, PELMORA_BT_TIME_SCALE: '0.25' } });
  const ownAddress = await started(own);
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(ownAddress);
  await page.locator('#connection', { hasText: 'live' }).waitFor();
  assert.equal(await page.textContent('#trace-file'), trace);
  assert.match(await page.textContent('#tracks'), /no track playing/);

  // A program on the host opens the port: the link comes up in the trace, and the receiver's
  // position is a point of the track.
  const reader = spawn('cat', [join(root, 'dev', 'COM9')], { stdio: ['ignore', 'pipe', 'ignore'] });
  await page.locator('#radio-trace', { hasText: 'RFCOMM SABM DLCI 2' }).waitFor();
  await page.locator('#radio-trace', { hasText: 'RFCOMM UIH DLCI 2' }).waitFor();
  const position = page.locator('#tracks tr', { hasText: '00:12:ab:34:cd:56' });
  await position.waitFor();
  assert.match(await position.textContent(), /46\.9480\d\d, 7\.447\d{3}\s*09:30:\d\d\s*(3-D|2-D)/);
  reader.kill();
  await page.locator('#tracks', { hasText: 'no track playing' }).waitFor();
  await page.locator('#radio-trace', { hasText: 'Disconnect Complete' }).waitFor();
  await page.close();
  const exited = new Promise((resolve) => own.on('exit', (code) => resolve(code)));
  own.kill('SIGINT');
  assert.equal(await exited, 0);
});

// The screen path, as a person feels it: from the page sending a tap (its pen down, the up right
// after) to the frame that paints the screen it changed, over the connection the page keeps
// open. Each tap switches
// the control panel's tab; the figure is printed with its goal (a frame, 16 ms), not asserted.
test('a tap comes back as the new screen over a kept-alive connection', async () => {
  const { page, errors, screen } = await openPage(address);
  if (await screen.getByRole('tab', { name: 'Devices' }).count() === 0) await openApplet(page, screen);
  const steps = [];
  const devtools = await page.context().newCDPSession(page);
  await devtools.send('Network.enable');
  devtools.on('Network.responseReceived', ({ response }) => {
    if (new URL(response.url).pathname === '/step') steps.push({ connection: response.connectionId, reused: response.connectionReused });
  });
  // Each pen step's sending, as the page's own fetch makes it.
  await page.evaluate(() => {
    window.penSent = [];
    const send = window.fetch;
    window.fetch = function (url, options) {
      if (!String(url).startsWith('/step') || !options || !String(options.body).includes('"pen"'))
        return send.apply(this, arguments);
      const pen = { action: JSON.parse(options.body).step[1], at: performance.now() };
      window.penSent.push(pen);
      return send.apply(this, arguments).then((answer) => { pen.answered = performance.now(); return answer; });
    };
  });
  const taps = 21;
  const figures = [];
  for (let tap = 0; tap < taps; tap++) {
    const name = tap % 2 ? 'Devices' : 'Settings';
    // Watched from before the tap: the first frame after the screen shows the tab active.
    await page.evaluate((wanted) => {
      window.penSent = [];
      window.shown = new Promise((resolve) => {
        const holds = () => { const active = document.querySelector('#screen [role=tab][aria-selected=true]'); return active && active.textContent === wanted; };
        const watch = new MutationObserver(() => {
          if (!holds()) return;
          watch.disconnect();
          const changed = performance.now();
          requestAnimationFrame(() => resolve({ frame: performance.now(), changed, sent: window.penSent.filter((pen) => pen.at <= changed) }));
        });
        watch.observe(document.getElementById('screen'), { childList: true, subtree: true, characterData: true, attributes: true });
      });
    }, name);
    await tapCentre(page, screen.getByRole('tab', { name }));
    const { frame, changed, sent } = await page.evaluate(() => window.shown);
    // From the tap's first pen event, the pen down: its up follows at once.
    const down = sent.find((pen) => pen.action === 'down');
    assert.ok(down, 'the tap was sent before the screen changed');
    figures.push({ whole: frame - down.at, drawn: changed - down.at, answered: (down.answered ?? frame) - down.at });
    // Both of its steps answered before the next tap.
    await waitUntil(() => steps.length >= 2 * (tap + 1), 'the answers to the tap');
  }
  const middle = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const sorted = figures.map((figure) => figure.whole).sort((a, b) => a - b);
  const median = middle([...sorted]);
  const drawn = middle(figures.map((figure) => figure.drawn));
  const answered = middle(figures.map((figure) => figure.answered));
  // The page's steps go one at a time: after the first, each goes over a connection kept open.
  const reused = steps.slice(1).filter((step) => step.reused).length;
  assert.ok(steps.length >= 2 * taps, 'every pen step was answered');
  assert.ok(reused > 0, 'the steps go over a kept-alive connection');
  console.log(`pen tap sent to the first frame showing the new screen: ${median.toFixed(1)} ms, median of ${taps} taps ` +
    `(${sorted[0].toFixed(1)} to ${sorted[sorted.length - 1].toFixed(1)} ms; medians: the pen down answered after ` +
    `${answered.toFixed(1)} ms, the new screen drawn into the page after ${drawn.toFixed(1)} ms, the rest waiting for ` +
    `the frame); ${reused} of ${steps.length - 1} later steps ` +
    `on a kept-alive connection; goal at most 16 ms: ${median <= 16 ? 'met' : 'missed'}`);
  assert.deepEqual(errors, []);
  await page.close();
});
