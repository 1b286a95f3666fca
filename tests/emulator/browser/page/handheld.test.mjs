// `pelmora run` in a real browser: Chromium, driven by playwright-core, opens the printed address
// on a handheld of its own and uses it as a person would. Run by CTest, which names the command
// and the browser in PELMORA_COMMAND and PELMORA_CHROMIUM; PELMORA_SCREENSHOT, when set, is where
// the picture of the bound state goes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { chromium } from 'playwright-core';

const command = process.env.PELMORA_COMMAND;
const browserPath = process.env.PELMORA_CHROMIUM;
const screenshotPath = process.env.PELMORA_SCREENSHOT;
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
  await headset.getByRole('checkbox').uncheck();
  await headset.locator('label', { hasText: 'out of range' }).waitFor();
  await headset.getByRole('checkbox').check();
  await headset.locator('label', { hasText: /^in range$/ }).waitFor();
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
    if (new URL(response.url()).pathname === '/step') received.push(await response.text());
  });
  return received;
}

async function waitUntil(condition, what, seconds = 10) {
  for (const end = Date.now() + seconds * 1000; !condition(); await new Promise((resolve) => setTimeout(resolve, 50)))
    if (Date.now() > end) throw new Error('not within ' + seconds + ' s: ' + what);
}

test('a new user binds the GPS receiver of the default world by clicking', async () => {
  const pin = '0000';  // the receiver's fixed PIN, as its manual gives it
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const received = await recordWhatReachesThePage(page);
  await page.goto(address);
  await page.locator('#connection', { hasText: 'live' }).waitFor();
  const screen = page.locator('#screen');

  // The Settings screen shows the applet's item with its icon; a tap opens it on Devices.
  const item = screen.getByRole('button', { name: 'Pelmora' });
  await page.waitForFunction(() => {
    const icon = document.querySelector('#screen .cpl-item img');
    return icon && icon.complete && icon.naturalWidth > 0;
  });
  await item.click();
  await screen.getByRole('tab', { name: 'Settings' }).waitFor();
  await screen.locator('.tab.active', { hasText: 'Devices' }).waitFor();

  // Search: the discoverable devices in range come in as rows; the serial adapter answers by
  // address only and does not.
  await screen.getByRole('button', { name: 'Search for Devices' }).click();
  const receiver = screen.getByRole('row', { name: /^GPS Receiver 00:12:ab:34:cd:56/ });
  await receiver.waitFor();
  await screen.getByRole('row', { name: /^Headset / }).waitFor();
  assert.equal(await screen.getByRole('row', { name: /Serial Adapter/ }).count(), 0);

  // Pick the receiver and bind it: the PIN dialog asks, masked.
  await receiver.click();
  await screen.locator('tr.selected', { hasText: 'GPS Receiver' }).waitFor();
  await screen.getByRole('button', { name: 'Bind', exact: true }).click();
  const pinEdit = screen.locator('input.edit');
  await pinEdit.waitFor();
  assert.equal(await pinEdit.getAttribute('type'), 'password');
  // Key by key, as a person types: the screen is drawn anew meanwhile and keeps what was typed.
  await pinEdit.pressSequentially(pin, { delay: 60 });
  assert.equal(await pinEdit.inputValue(), pin);
  // The handheld has all four characters and shows them masked.
  await waitUntil(() => received.some((message) => message.includes('"text":"****"')), 'the PIN edit masked');
  await screen.getByRole('button', { name: 'OK', exact: true }).click();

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

  if (screenshotPath) {
    mkdirSync(dirname(screenshotPath), { recursive: true });
    const main = await page.locator('main').boundingBox();
    await page.screenshot({ path: screenshotPath, clip: { x: 0, y: 0, width: 1280, height: Math.ceil(main.y + main.height) } });
  }
  // The PIN was typed in the browser and went to the handheld; nothing came back with it.
  assert.ok(received.some((message) => message.includes('NMEA Output')), 'the stream was recorded');
  for (const message of received) assert.ok(!message.includes(pin), 'a message to the page holds the PIN: ' + message.slice(0, 200));
  assert.deepEqual(errors, []);
  await page.close();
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
