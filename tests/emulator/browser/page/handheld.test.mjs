// `pelmora run` in a real browser: Chromium, driven by playwright-core, opens the printed address
// on a handheld of its own and uses it as a person would. Run by CTest, which names the command
// and the browser in PELMORA_COMMAND and PELMORA_CHROMIUM; PELMORA_SCREENSHOT and
// PELMORA_GERMAN_SCREENSHOT, when set, are where the pictures of the bound state go (in English
// at 240x320, in German at 480x640).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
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
  // The screen is the handheld's own picture of it, 240 x 320, its navigation bar blue.
  const shown = await page.evaluate(async () => {
    const frame = document.querySelector('#screen img.frame');
    await new Promise((resolve) => { const wait = () => (frame.complete && frame.naturalWidth ? resolve() : setTimeout(wait, 50)); wait(); });
    const canvas = document.createElement('canvas');
    canvas.width = frame.naturalWidth;
    canvas.height = frame.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(frame, 0, 0);
    return { width: frame.naturalWidth, height: frame.naturalHeight, bar: [...context.getImageData(120, 13, 1, 1).data] };
  });
  assert.deepEqual([shown.width, shown.height], [240, 320]);
  assert.ok(shown.bar[2] > shown.bar[0] + 60, 'a blue navigation bar: ' + shown.bar);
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

// A message as text for the PIN checks: the screen's picture that a state carries is pixels
// (password edits drawn as stars), whose base64 letters may spell any four digits by chance.
const withoutPicture = (message) => message.replace(/"frame":"data:image\/png;base64,[A-Za-z0-9+/=]*",?/g, '');

async function waitUntil(condition, what, seconds = 10) {
  for (const end = Date.now() + seconds * 1000; !condition(); await new Promise((resolve) => setTimeout(resolve, 50)))
    if (Date.now() > end) throw new Error('not within ' + seconds + ' s: ' + what);
}

// The screen as the handheld last sent it to the page: the state of the event stream the page
// received last.
function lastScreen(received) {
  for (let index = received.length - 1; index >= 0; index--) {
    let state = null;
    try { state = JSON.parse(received[index]); } catch { continue; }
    if (state && state.screen && Array.isArray(state.screen.windows)) return state.screen;
  }
  return null;
}

// Every window of a screen and every control in them.
function allOf(screen) {
  const found = [];
  const walk = (window) => { found.push(window); for (const child of window.children || []) walk(child); };
  for (const window of screen.windows || []) walk(window);
  return found;
}

const shown = (text) => (text || '').replace(/&(.)/g, '$1');

// What a person finds on the screen by what it shows, as the handheld places it: each finder
// gives the rectangle in screen pixels, or nothing while the screen has none.
const find = {
  // A push button, a soft key or a message box's button with this text.
  button: (name) => (screen) => {
    for (const part of allOf(screen)) {
      if ((part.kind === 'button' || part.kind === 'default button') && shown(part.text) === name) return part.rect;
      if (part.kind === 'menu bar')
        for (const [index, key] of (part.softKeys || []).entries())
          if (shown(key.text) === name && part.keyRects && part.keyRects[index]) return part.keyRects[index];
    }
    return null;
  },
  // A row of a list view whose cells, joined by spaces, match; `selected` when it must be.
  row: (pattern, selected) => (screen) => {
    for (const list of allOf(screen).filter((part) => part.kind === 'list view')) {
      const top = list.topRow || 0, rowHeight = list.rowHeight || 16;
      for (const [index, row] of (list.rows || []).entries()) {
        if (index < top || !pattern.test(row.cells.join(' ')) || (selected && !row.selected)) continue;
        return { x: list.rect.x + 1, y: list.rect.y + 1 + (list.headerHeight || 0) + (index - top) * rowHeight,
          width: list.rect.width - 2, height: rowHeight, cells: row.cells };
      }
    }
    return null;
  },
  header: (name) => (screen) => {
    for (const list of allOf(screen).filter((part) => part.kind === 'list view'))
      if ((list.columns || []).some((column) => column.text === name)) return list.rect;
    return null;
  },
  // A property sheet's tab; `active` when it must be the one shown.
  tab: (name, active) => (screen) => {
    for (const sheet of allOf(screen).filter((part) => part.kind === 'property sheet')) {
      const index = (sheet.tabs || []).indexOf(name);
      if (index >= 0 && (!active || sheet.activeTab === index) && sheet.tabRects) return sheet.tabRects[index];
    }
    return null;
  },
  // An entry of the open soft key menu.
  menuItem: (name) => (screen) => {
    for (const bar of allOf(screen).filter((part) => part.kind === 'menu bar')) {
      const key = (bar.softKeys || [])[bar.openMenu];
      if (!key || !key.menu || !bar.menuRects) continue;
      const index = key.menu.findIndex((item) => shown(item.text) === name);
      if (index >= 0 && bar.menuRects[0] && bar.menuRects[0][index]) return bar.menuRects[0][index];
    }
    return null;
  },
  edit: (holds) => (screen) => {
    const edit = allOf(screen).find((part) => part.kind === 'edit' && (!holds || holds(part)));
    return edit ? edit.rect : null;
  },
  combo: (holds) => (screen) => {
    const combo = allOf(screen).find((part) => part.kind === 'combo box' && (!holds || holds(part)));
    return combo ? combo.rect : null;
  },
  // The open list of a combo box, with its entries and the rectangle of each.
  comboList: () => (screen) => {
    const list = allOf(screen).find((part) => part.kind === 'combo list');
    if (!list) return null;
    const height = list.rowHeight || 16;
    return { ...list.rect, entries: list.entries || [],
      entry: (index) => ({ x: list.rect.x, y: list.rect.y + 1 + index * height, width: list.rect.width, height }) };
  },
  menuBar: (width, height, barHeight) => (screen) => allOf(screen).find((part) => part.kind === 'menu bar' &&
    part.rect.width === width && part.rect.y + part.rect.height === height && part.rect.height === barHeight),
  // The input-panel button of the topmost menu bar, and a key of the open soft keyboard.
  inputPanelButton: () => (screen) => {
    const bars = allOf(screen).filter((part) => part.kind === 'menu bar' && part.inputPanelRect);
    return bars.length ? bars[bars.length - 1].inputPanelRect : null;
  },
  inputPanelKey: (label) => (screen) => {
    const panel = allOf(screen).find((part) => part.kind === 'input panel');
    const key = panel && (panel.keys || []).find((each) => each.text === label);
    return key ? key.rect : null;
  },
  noInputPanel: () => (screen) => !allOf(screen).some((part) => part.kind === 'input panel'),
  title: (name) => (screen) => screen.navigation && screen.navigation.title === name,
  panelTab: (name) => (screen) => allOf(screen).some((part) => part.kind === 'control panel' &&
    (part.tabs || [])[part.activeTab] === name),
};

// Waits until the screen sent to the page has what `pick` looks for, and gives what it found.
async function onScreen(received, pick, what, seconds = 10) {
  let found = null;
  await waitUntil(() => { const screen = lastScreen(received); return screen && (found = pick(screen)); }, what, seconds);
  return found;
}

// A person's tap: the mouse pressed and let go at the centre of the part of the screen the
// handheld draws it in, once the page shows the screen at that size; the handheld decides what
// it hits.
async function tapOn(page, received, pick, what, seconds) {
  const rect = await onScreen(received, pick, what, seconds);
  const size = lastScreen(received).screen;
  await page.waitForFunction((width) => document.getElementById('screen').style.width === width + 'px', size.width);
  const box = await page.locator('#screen').boundingBox();
  const scale = box.width / size.width;
  await page.mouse.click(box.x + (rect.x + rect.width / 2) * scale, box.y + (rect.y + rect.height / 2) * scale);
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

async function openPage(at, beforeLoad) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const received = await recordWhatReachesThePage(page);
  if (beforeLoad) await page.addInitScript(beforeLoad);
  await page.goto(at);
  await page.locator('#connection', { hasText: 'live' }).waitFor();
  return { page, errors, received, screen: page.locator('#screen') };
}

async function picture(page, path) {
  mkdirSync(dirname(path), { recursive: true });
  const main = await page.locator('main').boundingBox();
  await page.screenshot({ path, clip: { x: 0, y: 0, width: 1280, height: Math.ceil(main.y + main.height) } });
}

// From the Settings screen to the applet's Devices page: the screen shows as the handheld's
// own picture of it, and a click on the item where the handheld draws it opens it.
async function openApplet(page, screen, received) {
  await page.waitForFunction(() => {
    const frame = document.querySelector('#screen img.frame');
    return frame && frame.complete && frame.naturalWidth === parseInt(document.getElementById('screen').style.width, 10);
  });
  await screen.getByRole('button', { name: 'Pelmora' }).click();
  await onScreen(received, find.tab('Devices', true), 'the Devices page');
}

// The Devices page, then a search that finds the devices around.
async function openAndSearch(page, screen, received) {
  await openApplet(page, screen, received);
  await tapOn(page, received, find.button('Search for Devices'), 'the search button');
  await onScreen(received, find.row(/^GPS Receiver 00:12:ab:34:cd:56/), 'the receiver found', 20);
}

test('a new user binds the GPS receiver of the default world by tapping and typing', async () => {
  const pin = '0000';  // the receiver's fixed PIN, as its manual gives it
  const { page, errors, received, screen } = await openPage(address);

  // The Settings screen shows the applet's item with its icon; a tap opens it on Devices.
  await openAndSearch(page, screen, received);
  // The discoverable devices in range come in as rows; the serial adapter answers by address
  // only and does not.
  await onScreen(received, find.row(/^Headset /), 'the headset found');
  assert.equal(find.row(/Serial Adapter/)(lastScreen(received)), null);
  await onScreen(received, find.tab('Settings'), 'the Settings tab');

  // Pick the receiver and bind it with the soft key: the PIN dialog asks.
  await tapOn(page, received, find.row(/^GPS Receiver 00:12:ab:34:cd:56/), 'the receiver');
  await onScreen(received, find.row(/^GPS Receiver/, true), 'the receiver selected');
  await tapOn(page, received, find.button('Bind'), 'the Bind soft key');
  // The prompt above the PIN box reaches down over it; a tap on the box's middle still reaches
  // the box, and the keys go there.
  await tapOn(page, received, find.edit(), 'the PIN box');
  await onScreen(received, find.edit((edit) => edit.focused), 'the PIN box focused');
  await page.keyboard.type(pin, { delay: 60 });
  // The handheld has all four characters and shows them masked, one * each.
  await onScreen(received, find.edit((edit) => edit.text === '****'), 'four stars');
  await tapOn(page, received, find.button('OK'), 'OK');

  // Bound: the row shows its service and port, the port is registered for the receiver's
  // channel, and the store holds the binding.
  const bound = await onScreen(received, find.row(/^GPS Receiver\(NMEA Output\) 00:12:ab:34:cd:56 COM\d+$/),
    'the receiver bound', 30);
  const port = bound.cells.join(' ').match(/COM\d+/)[0];
  const registered = page.locator('#ports tr', { hasText: port + ':' });
  await registered.waitFor();
  assert.match(await registered.textContent(), /btd\.dll\s*00:12:ab:34:cd:56\s*1\b/);
  await page.locator('#store tr', { hasText: port }).filter({ hasText: 'GPS Receiver(NMEA Output)' }).waitFor();
  assert.equal(find.edit()(lastScreen(received)), null, 'the PIN dialog has closed');

  if (screenshotPath) await picture(page, screenshotPath);
  // The PIN was typed in the browser and went to the handheld; nothing came back with it.
  assert.ok(received.some((message) => message.includes('NMEA Output')), 'the stream was recorded');
  for (const message of received) assert.ok(!withoutPicture(message).includes(pin), 'a message to the page holds the PIN: ' + message.slice(0, 200));
  assert.deepEqual(errors, []);
  await page.close();
});

test('the scanner is bound across a rotation, then moved to another port in the COM port dialog', async () => {
  const pin = '1234';  // the scanner's, as its manual gives it
  const own = await ownHandheld('scanner');
  try {
  const { page, errors, received, screen } = await openPage(own.address);
  await openAndSearch(page, screen, received);
  await tapOn(page, received, find.row(/^Barcode Scanner /), 'the scanner');
  await onScreen(received, find.row(/^Barcode Scanner/, true), 'the scanner selected');
  await tapOn(page, received, find.button('Bind'), 'the Bind soft key');
  await onScreen(received, find.edit(), 'the PIN box');

  // Turned while the PIN dialog asks: the dialog stays, the menu bar spans the new width at
  // once, and the box still takes the tap and the keys.
  await page.click('#rotate');
  await page.waitForFunction(() => document.getElementById('screen').style.width === '320px');
  await onScreen(received, find.menuBar(320, 240, 26), 'the menu bar across the turned screen');
  await tapOn(page, received, find.edit(), 'the PIN box');
  await onScreen(received, find.edit((edit) => edit.focused), 'the PIN box focused');
  // Typed on the soft keyboard that the input-panel button opens above the menu bar.
  await tapOn(page, received, find.inputPanelButton(), 'the input-panel button');
  for (const [typed, digit] of [...pin].entries()) {
    await tapOn(page, received, find.inputPanelKey(digit), 'the key ' + digit);
    await onScreen(received, find.edit((edit) => edit.text === '*'.repeat(typed + 1)), (typed + 1) + ' stars');
  }
  await tapOn(page, received, find.inputPanelButton(), 'the input-panel button');
  await onScreen(received, find.noInputPanel(), 'the soft keyboard closed');
  // Enter is the dialog's default button.
  await page.keyboard.press('Enter');
  await onScreen(received, find.row(/^Barcode Scanner\(Port A\) 00:80:98:25:a1:b2 COM9$/), 'port A bound', 30);
  await onScreen(received, find.row(/^Barcode Scanner\(Port B\) 00:80:98:25:a1:b2 COM8$/), 'port B bound');
  await page.selectOption('#screen-size', '240x320');
  await page.waitForFunction(() => document.getElementById('screen').style.width === '240px');

  // Port A to another port: Menu, Change COM Port..., then the combo box.
  await tapOn(page, received, find.row(/^Barcode Scanner\(Port A\)/), 'port A');
  await onScreen(received, find.row(/Port A/, true), 'port A selected');
  await tapOn(page, received, find.button('Menu'), 'the Menu soft key');
  await tapOn(page, received, find.menuItem('Change COM Port...'), 'Change COM Port...');
  // Closed, the box is one line high and leaves OK free.
  const comboBox = await onScreen(received, find.combo(), 'the combo box');
  const okBox = await onScreen(received, find.button('OK'), 'OK');
  assert.ok(comboBox.y + comboBox.height <= okBox.y, 'the closed combo box ends above OK');
  // Its list opens over the dialog; a tap on an entry chooses it and closes the list.
  await tapOn(page, received, find.combo(), 'the combo box');
  const list = await onScreen(received, find.comboList(), 'the open list');
  const entries = list.entries;
  assert.ok(entries.length >= 2 && !entries.includes('COM9') && !entries.includes('COM8'), 'free ports only: ' + entries);
  const chosen = entries[1];
  await tapOn(page, received, (screen) => { const open = find.comboList()(screen); return open && open.entry(1); }, chosen);
  await waitUntil(() => !find.comboList()(lastScreen(received)), 'the list closed');
  await onScreen(received, find.combo((combo) => combo.entries[combo.selection] === chosen), chosen + ' chosen');
  await tapOn(page, received, find.button('OK'), 'OK');
  await onScreen(received, find.row(new RegExp('^Barcode Scanner\\(Port A\\) 00:80:98:25:a1:b2 ' + chosen + '$')),
    'port A on ' + chosen);

  for (const message of received) assert.ok(!withoutPicture(message).includes(pin), 'a message to the page holds the PIN: ' + message.slice(0, 200));
  assert.deepEqual(errors, []);
  await page.close();
  } finally {
    await own.stop();
  }
});

test('on every screen size the page is laid out at once and taps land where it is drawn', async () => {
  const own = await ownHandheld('sizes');
  try {
  const { page, errors, screen, received } = await openPage(own.address);
  await page.waitForFunction(() => document.querySelector('#screen .cpl-item'));
  await openAndSearch(page, screen, received);
  await onScreen(received, find.row(/^Headset /), 'the headset found');
  const sizes = ['320x240', '480x640', '640x480', '480x800', '240x240', '240x320'];
  for (const [turn, size] of sizes.entries()) {
    const [width, height] = size.split('x').map(Number);
    const unit = Math.min(width, height) >= 480 ? 2 : 1;  // the VGA screens: 192 dpi
    await page.selectOption('#screen-size', size);
    await page.waitForFunction((expected) => document.getElementById('screen').style.width === expected + 'px', width);
    // The menu bar spans the screen at its foot, twice as high on the VGA screens.
    await onScreen(received, find.menuBar(width, height, 26 * unit), size + ': the menu bar across the foot');
    // The page shows the handheld's picture at that size.
    await page.waitForFunction((w) => { const frame = document.querySelector('#screen img.frame');
      return frame && frame.complete && frame.naturalWidth === w; }, width);
    // The tabs are where the handheld has them: a tap on Settings opens it, one on Devices comes back.
    await tapOn(page, received, find.tab('Settings'), size + ': the Settings tab');
    await onScreen(received, find.tab('Settings', true), size + ': the Settings page');
    await tapOn(page, received, find.tab('Devices'), size + ': the Devices tab');
    await onScreen(received, find.tab('Devices', true), size + ': the Devices page');
    // A tap on a row selects that one, another row each time.
    const name = turn % 2 ? 'GPS Receiver' : 'Headset';
    await tapOn(page, received, find.row(new RegExp('^' + name + ' ')), size + ': ' + name);
    await onScreen(received, find.row(new RegExp('^' + name), true), size + ': ' + name + ' selected', 5);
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
    const { page, errors, screen, received } = await openPage(own.address);
    await page.selectOption('#screen-size', '480x640');
    await page.waitForFunction(() => document.getElementById('screen').style.width === '480px');
    // The shell's own words follow the device's language.
    await onScreen(received, find.title('Einstellungen'), 'the German title');
    await onScreen(received, find.panelTab('Verbindungen'), 'the German Connections tab');
    await screen.getByRole('button', { name: 'Pelmora' }).click();
    await onScreen(received, find.tab('Geräte', true), 'the German Devices page');
    await tapOn(page, received, find.button('Nach Geräten suchen'), 'the German search button');
    await tapOn(page, received, find.row(/^GPS Receiver 00:12:ab:34:cd:56/), 'the receiver', 20);
    await onScreen(received, find.row(/^GPS Receiver/, true), 'the receiver selected');
    await tapOn(page, received, find.button('Zuweisen'), 'the German Bind soft key');
    await tapOn(page, received, find.edit(), 'the PIN box');
    await page.keyboard.type('0000', { delay: 40 });
    await onScreen(received, find.edit((edit) => edit.text === '****'), 'four stars');
    await tapOn(page, received, find.button('OK'), 'OK');
    await onScreen(received, find.row(/^GPS Receiver\(NMEA Output\) 00:12:ab:34:cd:56 COM\d+$/), 'the receiver bound', 30);
    await onScreen(received, find.header('Port'), 'the German Port column');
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
    await openAndSearch(page, screen, received);
    await tapOn(page, received, find.row(/^GPS Receiver 00:12:ab:34:cd:56/), 'the receiver');
    await onScreen(received, find.row(/^GPS Receiver/, true), 'the receiver selected');
    await tapOn(page, received, find.button('Bind'), 'the Bind soft key');
    await tapOn(page, received, find.edit(), 'the PIN box');
    await onScreen(received, find.edit((edit) => edit.focused), 'the PIN box focused');
    await page.keyboard.type(pin, { delay: 60 });
    await onScreen(received, find.edit((edit) => edit.text === '****'), 'four stars');
    // Expect this on the PIN box: what the screen shows of it, its mask.
    await page.click('#expect-this');
    await tapOn(page, received, find.edit(), 'the PIN box');
    await page.locator('#expected', { hasText: 'expect text 1013 ****' }).waitFor();
    await tapOn(page, received, find.button('OK'), 'OK');
    const bound = await onScreen(received, find.row(/^GPS Receiver\(NMEA Output\) 00:12:ab:34:cd:56 COM\d+$/),
      'the receiver bound', 30);
    const port = bound.cells.join(' ').match(/COM\d+/)[0];

    // Expect this on the bound row: the list's rows and that row, and the tap is no input.
    await page.click('#expect-this');
    await tapOn(page, received, find.row(/^GPS Receiver\(NMEA Output\)/), 'the bound row');
    await page.locator('#expected', { hasText: 'expect row 0 "GPS Receiver(NMEA Output)" 00:12:ab:34:cd:56 ' + port }).waitFor();
    assert.equal(find.row(/^GPS Receiver/, true)(lastScreen(received)), null, 'the tap that named the row did not select it');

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
    for (const message of received) assert.ok(!withoutPicture(message).includes(pin), 'a message to the page holds the PIN: ' + message.slice(0, 200));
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

test('commands given beside a run are carried out on its handheld and show on its page at once', async () => {
  const root = join(folder, 'commands');
  const own = spawn(command, ['run', '--root', root], { stdio: ['ignore', 'pipe', 'inherit'] });
  const ownAddress = await started(own);
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  try {
    await page.goto(ownAddress);
    await page.locator('#neighbourhood', { hasText: 'GPS Receiver' }).waitFor();
    const world = join(folder, 'lone.json');
    writeFileSync(world, JSON.stringify({ devices: [{ address: '00:12:ab:34:cd:56', name: 'Lone Receiver', services: [] }] }));
    const binding = join(folder, 'binding.reg');
    writeFileSync(binding, 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\ControlPanel\\Kastrovane\\Device\\0012ab34cd56(1)]\r\n' +
      '"Port"="COM6"\r\n"ServerChannel"=dword:00000001\r\n');
    // Each would be refused beside a run if it powered the handheld on itself.
    for (const args of [['world', world], ['reg', 'import', binding]])
      execFileSync(command, ['--root', root, ...args], { stdio: 'ignore' });
    await page.locator('#neighbourhood', { hasText: 'Lone Receiver' }).waitFor();
    assert.equal(await page.locator('#neighbourhood', { hasText: 'GPS Receiver' }).count(), 0);
    await page.locator('#store', { hasText: '0012ab34cd56(1)' }).waitFor();
  } finally {
    await page.close();
    const exited = new Promise((resolve) => own.on('exit', (code) => resolve(code)));
    own.kill('SIGINT');
    assert.equal(await exited, 0);
  }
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
// after) to the frame that paints the handheld's picture of the screen it changed, over the connection the page keeps
// open. Each tap switches
// the control panel's tab; the figure is printed with its goal (a frame, 16 ms), not asserted.
test('a tap comes back as the new screen over a kept-alive connection', async () => {
  // Each state the page hears, when it hears it, counted as the page counts them: the picture
  // the page shows notes the state it was drawn after (data-shown-state).
  const hearStates = () => {
    window.statesHeard = [];
    const listen = EventSource.prototype.addEventListener;
    EventSource.prototype.addEventListener = function (type, listener, options) {
      if (type !== 'state') return listen.call(this, type, listener, options);
      return listen.call(this, type, (event) => {
        window.statesHeard.push({ at: performance.now(), screen: JSON.parse(event.data).screen });
        listener(event);
      }, options);
    };
  };
  const { page, errors, screen, received } = await openPage(address, hearStates);
  await onScreen(received, (shown) => allOf(shown).some((part) => part.kind === 'control panel'), 'the control panel');
  if (!find.tab('Devices')(lastScreen(received))) await openApplet(page, screen, received);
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
    // Watched from before the tap: the first frame after the page shows the picture drawn
    // after the state with the tab active.
    await page.evaluate((wanted) => {
      window.penSent = [];
      const from = window.statesHeard.length;
      const element = document.getElementById('screen');
      const active = (shown) => {
        const sheet = (shown.windows || []).find((window) => window.kind === 'property sheet');
        return sheet && sheet.tabs[sheet.activeTab];
      };
      window.shown = new Promise((resolve) => {
        const check = () => {
          const heard = window.statesHeard.findIndex((state, index) => index >= from && active(state.screen) === wanted);
          if (heard < 0 || Number(element.dataset.shownState || 0) < heard + 1) return;
          watch.disconnect();
          const changed = window.statesHeard[heard].at;
          requestAnimationFrame(() => resolve({ frame: performance.now(), changed, sent: window.penSent.filter((pen) => pen.at <= changed) }));
        };
        const watch = new MutationObserver(check);
        watch.observe(element, { attributes: true, attributeFilter: ['data-shown-state'] });
      });
    }, name);
    await tapOn(page, received, find.tab(name), 'the ' + name + ' tab');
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
    `${answered.toFixed(1)} ms, the new screen's state at the page after ${drawn.toFixed(1)} ms, the rest its picture ` +
    `and the frame); ${reused} of ${steps.length - 1} later steps ` +
    `on a kept-alive connection; goal at most 16 ms: ${median <= 16 ? 'met' : 'missed'}`);
  assert.deepEqual(errors, []);
  await page.close();
});
