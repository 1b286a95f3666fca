// `pelmora run` in a real browser: Chromium, driven by playwright-core, opens the printed address
// on a handheld of its own and uses it as a person would. Run by CTest, which names the command
// and the browser in PELMORA_COMMAND and PELMORA_CHROMIUM; PELMORA_SCREENSHOT, when set, is where
// the picture of the bound state goes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const command = process.env.PELMORA_COMMAND;
const browserPath = process.env.PELMORA_CHROMIUM;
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
  // Rotating goes through the handheld and comes back on the stream.
  await page.click('#rotate');
  await page.waitForFunction(() => document.getElementById('screen').style.width === '320px');
  assert.equal(await page.inputValue('#screen-size'), '320x240');
  await page.selectOption('#screen-size', '240x320');
  await page.waitForFunction(() => document.getElementById('screen').style.width === '240px');
  assert.deepEqual(errors, []);
  await page.close();
});
