// The handheld in the browser: shows the screen as the handheld draws it,
// and sends what the person does as the device gets it: the pen down, moving and up at screen
// pixels, and the keys, one step at a time. The handheld decides what a tap hits. Only the
// shell's own parts (Start, the navigation bar's ok, the control panel's items) are the page's.
'use strict';

const token = document.querySelector('meta[name="pelmora-token"]').content;
// The words the handheld defines, which come with its state: the screen sizes and the names of
// the kinds of windows and controls.
let kinds = {};
let shownSizes = '';
function takeVocabulary(vocabulary) {
  if (!vocabulary) return;
  kinds = vocabulary.kinds || {};
  const sizes = vocabulary.screenSizes || [];
  if (sizes.join() === shownSizes) return;
  shownSizes = sizes.join();
  const select = document.getElementById('screen-size');
  select.replaceChildren(...sizes.map((size) => element('option', '', size)));
}

const screenElement = document.getElementById('screen');
const frameElement = document.getElementById('screen-frame');
const statusElement = document.getElementById('status');
let latest = null;       // the last state the stream sent
let drawnScreen = '';    // what the screen was last drawn from
let drawnPanels = '';
let zoom = null;         // chosen by the person, else by the screen's pixel density

// ---- Steps, one at a time and in order ----

let queue = Promise.resolve();
function step(tokens, quiet) {
  queue = queue.then(async () => {
    if (typeof tokens === 'function') tokens = tokens();
    try {
      const response = await fetch('/step?token=' + encodeURIComponent(token), {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ step: tokens }),
      });
      const answer = await response.json();
      if (answer.refused) say(answer.refused);
      // A tap on a part of the screen that takes no input is no error.
      else if (!answer.held && !quiet) say(tokens[0] + ': expected ' + answer.expected + ', found ' + answer.found);
      else say('');
    } catch (error) {
      say('The handheld did not answer: ' + error.message);
    }
  });
  return queue;
}

function say(text) { statusElement.textContent = text; }

// ---- Drawing helpers ----

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

function place(target, rect) {
  target.style.left = rect.x + 'px';
  target.style.top = rect.y + 'px';
  target.style.width = rect.width + 'px';
  target.style.height = rect.height + 'px';
  return target;
}

// The shell's own parts take a click of their own; the pen does not reach the handheld there.
function onTap(target, tokens) {
  target.dataset.shell = 'true';
  target.addEventListener('click', (event) => { event.stopPropagation(); step(tokens); });
  return target;
}

// ---- The screen ----

// The handheld draws its screen itself, in its own pixels: the page shows that picture, which
// comes with each changed state (else, and each minute for the clock, it is fetched anew), and
// lays over it only the
// shell's own parts that the page answers: Start and its menu, the navigation bar's ok, and the
// control panel's items.
function framePicture() {
  const made = element('img', 'frame');
  made.alt = 'The handheld\'s screen';
  made.draggable = false;
  return made;
}
let picture = framePicture();
let statesSeen = 0;      // the state events so far
let framesAsked = 0;     // pictures asked for: each is fetched anew
let frameWanted = 0;     // the one asked for last
let frameLoading = false;
let sentPicture = null;  // the picture that came with the latest state, until shown
function askFrame() {
  frameWanted = ++framesAsked;
  showFrame();
}
// One picture loads at a time; it replaces the shown one once decoded, so that the screen never
// flickers. The screen notes the state it shows (data-shown-state), counting the state events.
function showFrame() {
  if (frameLoading) return;
  frameLoading = true;
  const asked = frameWanted, forState = statesSeen;
  const next = framePicture();
  const done = () => {
    frameLoading = false;
    if (frameWanted !== asked) showFrame();
  };
  // The loaded picture itself takes the shown one's place: its address is not asked for again.
  const shown = () => {
    next.width = next.naturalWidth;
    next.height = next.naturalHeight;
    if (picture.isConnected) picture.replaceWith(next);
    picture = next;
    screenElement.dataset.shownState = String(forState);
    done();
  };
  next.src = sentPicture || '/screen.png?token=' + encodeURIComponent(token) + '&frame=' + asked;
  sentPicture = null;
  next.decode().then(shown, done);
}
let shownMinute = new Date().getMinutes();
setInterval(() => {
  if (new Date().getMinutes() === shownMinute) return;
  shownMinute = new Date().getMinutes();
  sentPicture = null;
  if (latest && latest.power && latest.power.running) askFrame();
}, 5000);

function drawScreen(state) {
  const view = state.screen || {};
  const size = view.screen || { width: 240, height: 320 };
  const unit = Math.min(size.width, size.height) >= 480 ? 2 : 1;
  const scale = zoom || (unit === 2 ? 1 : 2);
  document.getElementById('zoom').value = String(scale);
  screenElement.style.setProperty('--u', unit);
  screenElement.style.width = size.width + 'px';
  screenElement.style.height = size.height + 'px';
  screenElement.style.transform = 'scale(' + scale + ')';
  frameElement.style.width = size.width * scale + 8 + 'px';
  frameElement.style.height = size.height * scale + 8 + 'px';
  const sizeSelect = document.getElementById('screen-size');
  sizeSelect.value = size.width + 'x' + size.height;

  screenElement.replaceChildren(picture);
  askFrame();
  if (!state.power || !state.power.running) return;
  const windows = view.windows || [];
  const unitPx = (pixels) => pixels * unit;
  for (const window of windows) if (isControlPanel(window)) drawControlPanelItems(window, state, unitPx);
  drawNavigation(view, state, size, unitPx);
}

// Where the handheld draws Start and the navigation bar's ok, the page takes the click.
function drawNavigation(view, state, size, unitPx) {
  const navigation = view.navigation || {};
  const bar = place(element('div', 'nav'), { x: 0, y: 0, width: size.width, height: unitPx(26) });
  bar.dataset.shell = 'true';
  const start = place(element('div', 'start'), { x: 0, y: 0, width: unitPx(30), height: unitPx(26) });
  start.title = 'Start';
  start.setAttribute('role', 'button');
  start.setAttribute('aria-label', 'Start');
  const offered = new Set(state.steps || []);
  if (offered.has('open'))
    start.addEventListener('click', (event) => { event.stopPropagation(); startMenuOpen = !startMenuOpen; drawScreen(state); });
  bar.append(start);
  const foreground = findWindow(view.windows || [], navigation.handle);
  let done = null;
  if (navigation.ok && foreground && foreground.kind === kinds.propertySheet) done = ['close'];
  // A dialog's ok is its IDOK button; one with buttons of its own alone is answered by those.
  else if (navigation.ok && foreground && findControl(foreground.children || [], 1)) done = ['tap', '1'];
  else if (foreground && isControlPanel(foreground) && offered.has('exit')) done = ['exit'];
  const button = place(element('div', 'done'), { x: size.width - unitPx(32), y: 0, width: unitPx(32), height: unitPx(26) });
  button.dataset.role = 'done';
  button.setAttribute('role', 'button');
  button.setAttribute('aria-label', navigation.ok ? 'ok' : 'close');
  if (done) onTap(button, done); else button.classList.add('inactive');
  bar.append(button);
  screenElement.append(bar);
  if (startMenuOpen) drawStartMenu(unitPx);
}

// The Start menu: Settings brings up the control panel with the applet open.
let startMenuOpen = false;
function drawStartMenu(unitPx) {
  const menu = element('div', 'popup start-menu');
  menu.dataset.shell = 'true';
  menu.setAttribute('role', 'menu');
  menu.style.left = '0px';
  menu.style.top = unitPx(26) + 'px';
  const settings = element('div', 'item', 'Settings');
  settings.setAttribute('role', 'menuitem');
  settings.addEventListener('click', (event) => {
    event.stopPropagation();
    startMenuOpen = false;
    step(['open']);
  });
  menu.append(settings);
  screenElement.append(menu);
}
screenElement.addEventListener('click', () => { if (startMenuOpen) { startMenuOpen = false; if (latest) drawScreen(latest); } });

function findWindow(windows, handle) {
  for (const window of windows) {
    if (window.handle === handle) return window;
    const inner = findWindow(window.children || [], handle);
    if (inner) return inner;
  }
  return null;
}

function findControl(controls, id) {
  for (const control of controls) {
    if (control.id === id) return control;
    const inner = findControl(control.children || [], id);
    if (inner) return inner;
  }
  return null;
}

function isControlPanel(window) { return window.kind === kinds.controlPanel; }

// The control panel's items, each where the handheld draws its icon and name: a tap opens it.
function drawControlPanelItems(panel, state, unitPx) {
  const offered = new Set(state.steps || []);
  const top = Math.max(panel.rect.y, unitPx(26));
  const across = Math.max(1, Math.floor(panel.rect.width / unitPx(76)));
  const tileWidth = Math.floor(panel.rect.width / across);
  (panel.items || []).forEach((item, index) => {
    const drawn = place(element('div', 'cpl-item'), {
      x: panel.rect.x + (index % across) * tileWidth, y: top + unitPx(8) + Math.floor(index / across) * unitPx(62),
      width: tileWidth, height: unitPx(62),
    });
    drawn.setAttribute('role', 'button');
    drawn.setAttribute('aria-label', item.name || '');
    drawn.title = item.description || '';
    if (offered.has('open')) onTap(drawn, ['open']);
    screenElement.append(drawn);
  });
}

// ---- The pen and the keys ----

// A point of the screen in its own pixels, whatever the zoom.
function screenPixel(event) {
  const box = screenElement.getBoundingClientRect();
  const scale = box.width / screenElement.offsetWidth;
  const clamp = (value, most) => Math.min(Math.max(Math.floor(value), 0), most - 1);
  return [String(clamp((event.clientX - box.left) / scale, screenElement.offsetWidth)),
          String(clamp((event.clientY - box.top) / scale, screenElement.offsetHeight))];
}

let penIsDown = false;
let pendingMove = null;  // a move not sent yet: later moves replace its point
screenElement.tabIndex = 0;
screenElement.addEventListener('pointerdown', (event) => {
  if (event.button !== 0 || event.target.closest('[data-shell]')) return;
  event.preventDefault();
  screenElement.focus();
  screenElement.setPointerCapture(event.pointerId);
  penIsDown = true;
  step(['pen', 'down', ...screenPixel(event)], true);
});
screenElement.addEventListener('pointermove', (event) => {
  if (!penIsDown) return;
  const point = screenPixel(event);
  if (pendingMove) { pendingMove.point = point; return; }
  pendingMove = { point };
  step(() => { const move = pendingMove; pendingMove = null; return ['pen', 'move', ...move.point]; }, true);
});
function penLifted(event) {
  if (!penIsDown) return;
  penIsDown = false;
  step(['pen', 'up', ...screenPixel(event)], true);
}
screenElement.addEventListener('pointerup', penLifted);
screenElement.addEventListener('pointercancel', penLifted);

// The keys the handheld has, as the keys step names them; any other key that types a character
// types it.
const namedKeys = { Enter: '{enter}', Tab: '{tab}', Escape: '{esc}', Backspace: '{back}',
  ArrowUp: '{up}', ArrowDown: '{down}', ArrowLeft: '{left}', ArrowRight: '{right}' };
screenElement.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  let text = namedKeys[event.key];
  if (!text && [...event.key].length === 1) text = event.key === '{' ? '{{' : event.key;
  if (!text) return;
  event.preventDefault();
  step(['keys', text]);
});

// ---- The panels beside the screen ----

function row(cells) {
  const line = element('tr');
  for (const cell of cells) {
    if (cell instanceof Node) { const holder = element('td'); holder.append(cell); line.append(holder); }
    else line.append(element('td', cell && cell.mono ? 'mono' : '', cell && cell.mono ? cell.mono : (cell ?? '')));
  }
  return line;
}

function fillTable(id, lines, empty) {
  const body = document.querySelector('#' + id + ' tbody');
  body.replaceChildren();
  if (!lines.length) {
    const line = element('tr');
    const cell = element('td', 'empty', empty);
    cell.colSpan = document.querySelectorAll('#' + id + ' th').length;
    line.append(cell);
    body.append(line);
  }
  for (const line of lines) body.append(line);
}

function unavailable(part) { return part && !Array.isArray(part) && part.unavailable; }

function drawPanels(state) {
  const neighbourhood = state.neighbourhood || {};
  const offered = new Set(state.steps || []);
  document.getElementById('radio').textContent = unavailable(neighbourhood) ? neighbourhood.unavailable
    : 'radio: ' + ((neighbourhood.radio || {}).mode || 'unknown');
  // Each of a device's switches is a step; without the step, the state as text.
  const toggle = (device, stepName, on, words, answers) => {
    if (!offered.has(stepName)) return on ? 'yes' : 'no';
    const label = element('label', 'switch');
    const box = element('input');
    box.type = 'checkbox';
    box.checked = on;
    box.dataset.address = device.address;
    box.dataset.switch = stepName;
    box.addEventListener('change', () => step([stepName, device.address, box.checked ? answers[0] : answers[1]]));
    label.append(box, document.createTextNode(on ? words[0] : words[1]));
    return label;
  };
  fillTable('neighbourhood', (neighbourhood.devices || []).map((device) => row([device.name, { mono: device.address },
    toggle(device, 'range', device.inRange, ['in range', 'out of range'], ['in', 'out']),
    toggle(device, 'discoverable', device.discoverable, ['discoverable', 'hidden'], ['yes', 'no'])])),
  'no devices around');
  const ports = Array.isArray(state.ports) ? state.ports : [];
  fillTable('ports', ports.map((port) => row([port.name, port.driver, port.device ? { mono: port.device } : '',
    port.channel ?? '', port.terminal ? { mono: port.terminal } : ''])), unavailable(state.ports) || 'no ports');
  const store = Array.isArray(state.store) ? state.store : [];
  fillTable('store', store.map((key) => row([{ mono: key.key }, key.name ?? '', key.port ?? '', key.channel ?? ''])),
    unavailable(state.store) || 'no bindings');
  const faults = Array.isArray(state.faults) ? state.faults : [];
  fillTable('faults', faults.map((fault) => row([{ mono: fault.function }, fault.error,
    fault.world ? fault.calls + ' (world.json)' : fault.calls, fault.failed])), 'no faults');
  drawRadio(state);
}

// The receivers playing a track where they are now, and the radio trace as it grows.
function drawRadio(state) {
  const tracks = Array.isArray(state.tracks) ? state.tracks : [];
  fillTable('tracks', tracks.map((track) => row([{ mono: track.device }, track.channel,
    { mono: track.latitude.toFixed(6) + ', ' + track.longitude.toFixed(6) }, track.time,
    track.mode === 3 ? '3-D' : track.mode === 2 ? '2-D' : 'none'])), unavailable(state.tracks) || 'no track playing');
  const trace = state.radioTrace || {};
  document.getElementById('trace-file').textContent = unavailable(trace) ? trace.unavailable
    : trace.file ? trace.file : 'off (pelmora run --trace FILE)';
  const shown = document.getElementById('radio-trace');
  const atEnd = shown.scrollTop + shown.clientHeight >= shown.scrollHeight - 4;
  shown.textContent = (trace.packets || []).join('\n');
  if (atEnd) shown.scrollTop = shown.scrollHeight;
}

// ---- The debug output ----

const debugElement = document.getElementById('debug');
const keptDebugCharacters = 200000;
function showDebug(text, whole) {
  const atEnd = debugElement.scrollTop + debugElement.clientHeight >= debugElement.scrollHeight - 4;
  let shown = whole ? text : debugElement.textContent + text;
  if (shown.length > keptDebugCharacters) shown = shown.slice(shown.length - keptDebugCharacters);
  debugElement.textContent = shown;
  if (atEnd) debugElement.scrollTop = debugElement.scrollHeight;
}

// ---- The event stream ----

function redraw() {
  if (!latest) return;
  const screenText = JSON.stringify([latest.screen, latest.power, latest.steps, zoom]);
  if (screenText !== drawnScreen) { drawnScreen = screenText; drawScreen(latest); }
  const panelText = JSON.stringify([latest.neighbourhood, latest.ports, latest.store, latest.faults, latest.steps,
    latest.radioTrace, latest.tracks]);
  if (panelText !== drawnPanels) { drawnPanels = panelText; drawPanels(latest); }
}

// A page outlives its run: each run has its own address, so a page whose run has ended says
// so and how to open the next one, instead of showing the last screen as if it were live.
const reopening = 'Start it again with ./pelmora run and open the address it prints (each run has its own).';
function showEnded(text) {
  const notice = document.getElementById('ended');
  notice.textContent = text;
  notice.hidden = !text;
}

let runEnded = false;
let events = null;
function connect() {
  const connection = document.getElementById('connection');
  events = new EventSource('/events?token=' + encodeURIComponent(token));
  let failures = 0;
  events.addEventListener('open', () => {
    failures = 0;
    connection.textContent = 'live';
    connection.classList.remove('lost');
    showEnded('');
  });
  events.addEventListener('error', () => {
    if (runEnded) return;
    connection.textContent = 'connection lost';
    connection.classList.add('lost');
    // A refused stream (too many open from this machine) is not tried again by the browser.
    if (events.readyState === EventSource.CLOSED) setTimeout(connect, 5000);
    else if (++failures >= 5) showEnded('The handheld does not answer: its run may have ended. ' + reopening);
  });
  events.addEventListener('ended', () => {
    runEnded = true;
    events.close();
    connection.textContent = 'run ended';
    connection.classList.add('lost');
    showEnded('This run of the handheld has ended. ' + reopening);
  });
  events.addEventListener('state', (event) => {
    statesSeen++;
    latest = JSON.parse(event.data);
    sentPicture = latest.frame || null;
    delete latest.frame;
    takeVocabulary(latest.vocabulary);
    redraw();
    document.dispatchEvent(new CustomEvent('handheld-state', { detail: latest }));
  });
  events.addEventListener('debug-all', (event) => showDebug(JSON.parse(event.data), true));
  events.addEventListener('debug', (event) => showDebug(JSON.parse(event.data), false));
}

// A browser keeps few connections open to one address: a tab in the background lets its stream
// go, so that the tabs in front stay live, and takes the latest state again when it comes back.
document.addEventListener('visibilitychange', () => {
  if (runEnded) return;
  if (document.visibilityState === 'hidden' && events) { events.close(); events = null; }
  else if (document.visibilityState === 'visible' && !events) connect();
});

// ---- The toolbar ----

const sizeSelect = document.getElementById('screen-size');
sizeSelect.addEventListener('change', () => step(['rotate', sizeSelect.value]));
document.getElementById('rotate').addEventListener('click', () => step(['rotate']));
document.getElementById('reset').addEventListener('click', () => step(['reboot']));
document.getElementById('zoom').addEventListener('change', (event) => { zoom = Number(event.target.value); redraw(); });

connect();
