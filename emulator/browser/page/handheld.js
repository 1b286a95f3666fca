// The handheld in the browser: draws the screen the event stream sends, as the device shows it,
// and sends the person's taps and keys as the steps a script would use, one at a time.
'use strict';

const token = document.querySelector('meta[name="pelmora-token"]').content;
const screenSizes = ['240x320', '320x240', '480x640', '640x480', '480x800', '240x240'];
const answerWords = { 1: 'ok', 2: 'cancel', 6: 'yes', 7: 'no' };
const answerTexts = { 1: 'OK', 2: 'Cancel', 6: 'Yes', 7: 'No' };

const screenElement = document.getElementById('screen');
const frameElement = document.getElementById('screen-frame');
const statusElement = document.getElementById('status');
let latest = null;       // the last state the stream sent
let drawnScreen = '';    // what the screen was last drawn from
let drawnPanels = '';
let zoom = null;         // chosen by the person, else by the screen's pixel density
const typed = new Map(); // what the person typed into an edit, by window handle, while it has focus
let redrawing = false;   // the screen's elements are being replaced

// ---- Steps, one at a time and in order ----

let queue = Promise.resolve();
function step(tokens) {
  queue = queue.then(async () => {
    try {
      const response = await fetch('/step?token=' + encodeURIComponent(token), {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ step: tokens }),
      });
      const answer = await response.json();
      if (answer.refused) say(answer.refused);
      else if (!answer.held) say(tokens[0] + ': expected ' + answer.expected + ', found ' + answer.found);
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

function onTap(target, tokens) {
  target.addEventListener('click', (event) => { event.stopPropagation(); step(tokens); });
  return target;
}

function itemIconAddress(index, pixels) {
  return '/item-icon/' + index + '.png?size=' + pixels + '&token=' + encodeURIComponent(token);
}

// ---- The screen ----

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

  const focus = rememberFocus();
  redrawing = true;
  screenElement.replaceChildren();
  redrawing = false;
  if (!state.power || !state.power.running) {
    screenElement.append(element('div', 'off-screen', 'The handheld is off'));
    return;
  }
  const windows = view.windows || [];
  const unitPx = (pixels) => pixels * unit;
  const covered = windows.some((window) => window.kind !== 'menu bar');
  if (!covered) drawToday(size, unitPx);
  for (const window of windows) drawTopLevel(window, state, unitPx);
  drawNavigation(view, state, size, unitPx);
  if (view.cursor === 'wait') screenElement.append(element('div', 'wait'));
  restoreFocus(focus);
}

function drawToday(size, unitPx) {
  const today = place(element('div', 'window today'), { x: 0, y: unitPx(26), width: size.width, height: size.height - unitPx(26) });
  const date = element('div', 'today-date', new Date().toLocaleDateString(undefined, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }));
  date.style.top = unitPx(8) + 'px';
  today.append(date);
  screenElement.append(today);
}

function drawNavigation(view, state, size, unitPx) {
  const navigation = view.navigation || {};
  const bar = element('div', 'nav');
  bar.style.height = unitPx(26) + 'px';
  const start = element('div', 'start');
  start.title = 'Start';
  for (let i = 0; i < 4; i++) start.append(element('i'));
  const offered = new Set(state.steps || []);
  if (offered.has('open'))
    start.addEventListener('click', (event) => { event.stopPropagation(); startMenuOpen = !startMenuOpen; drawScreen(state); });
  bar.append(start);
  bar.append(element('div', 'title', navigation.title || 'Start'));
  const clock = element('div', 'clock', clockText());
  clock.id = 'clock';
  bar.append(clock);
  const foreground = findWindow(view.windows || [], navigation.handle);
  let done = null;
  if (navigation.ok && foreground && foreground.kind === 'property sheet') done = ['close'];
  // A dialog's ok is its IDOK button; one with buttons of its own alone is answered by those.
  else if (navigation.ok && foreground && findControl(foreground.children || [], 1)) done = ['tap', '1'];
  else if (foreground && isControlPanel(foreground) && offered.has('exit')) done = ['exit'];
  const button = element('div', 'done', navigation.ok ? 'ok' : '\u00d7');
  button.dataset.role = 'done';
  if (done) onTap(button, done); else button.classList.add('inactive');
  bar.append(button);
  screenElement.append(bar);
  if (startMenuOpen) drawStartMenu(unitPx);
}

// The Start menu: Settings brings up the control panel with the applet open.
let startMenuOpen = false;
function drawStartMenu(unitPx) {
  const menu = element('div', 'popup start-menu');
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

function clockText() {
  const now = new Date();
  return String(now.getHours()).padStart(2, '0') + ':' + String(now.getMinutes()).padStart(2, '0');
}
setInterval(() => { const clock = document.getElementById('clock'); if (clock) clock.textContent = clockText(); }, 5000);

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

function isControlPanel(window) { return window.kind === 'control panel'; }

function drawTopLevel(window, state, unitPx) {
  if (window.kind === 'menu bar') return drawMenuBar(window, unitPx);
  if (window.kind === 'message box') return drawMessageBox(window, unitPx);
  if (isControlPanel(window)) return drawControlPanel(window, state, unitPx);
  const frame = place(element('div', 'window'), window.rect);
  frame.dataset.handle = window.handle;
  // A dialog that leaves part of the screen free stands out from what is below it; its title
  // is in the navigation bar, as on the device.
  const screenSize = (state.screen || {}).screen || {};
  if (window.dialog && (window.rect.width < screenSize.width || window.rect.height < screenSize.height - unitPx(52)))
    frame.classList.add('dialog-frame');
  screenElement.append(frame);
  if (window.kind === 'property sheet') drawTabs(window, unitPx);
  for (const child of window.children || []) drawControl(child, unitPx);
}

function drawTabs(sheet, unitPx) {
  const height = unitPx(20);
  const strip = place(element('div', 'sheet-tabs'), {
    x: sheet.rect.x, y: sheet.rect.y + sheet.rect.height - height, width: sheet.rect.width, height,
  });
  (sheet.tabs || []).forEach((title, index) => {
    const tab = element('div', 'tab' + (index === sheet.activeTab ? ' active' : ''), title);
    tab.setAttribute('role', 'tab');
    if (index !== sheet.activeTab) onTap(tab, ['tab', String(index)]);
    strip.append(tab);
  });
  screenElement.append(strip);
}

function drawControl(control, unitPx) {
  const enabled = control.enabled !== false;
  let drawn;
  switch (control.kind) {
    case 'button':
    case 'default button':
      drawn = element('div', 'button' + (control.kind === 'default button' ? ' default' : ''), control.text);
      drawn.setAttribute('role', 'button');
      if (enabled) onTap(drawn, ['tap', String(control.id)]);
      break;
    case 'check box': {
      drawn = element('div', 'check');
      drawn.setAttribute('role', 'checkbox');
      drawn.setAttribute('aria-checked', control.checked ? 'true' : 'false');
      drawn.append(element('span', 'box', control.checked ? '\u2714' : ''), element('span', 'text', control.text));
      if (enabled) onTap(drawn, ['tap', String(control.id)]);
      break;
    }
    case 'static':
      drawn = element('div', 'static', control.text);
      drawn.style.textAlign = control.align || 'left';
      break;
    case 'edit':
      drawn = drawEdit(control, enabled);
      break;
    case 'combo box':
      drawn = drawCombo(control, enabled);
      break;
    case 'list view':
      drawn = drawList(control, enabled);
      break;
    default:
      drawn = element('div', 'window');
  }
  if (!enabled) drawn.classList.add('disabled');
  drawn.dataset.handle = control.handle;
  drawn.dataset.id = control.id;
  place(drawn, control.rect);
  screenElement.append(drawn);
  if (control.kind !== 'list view' && control.kind !== 'combo box')
    for (const child of control.children || []) drawControl(child, unitPx);
}

function drawEdit(control, enabled) {
  const input = element('input', 'edit');
  input.type = control.password ? 'password' : 'text';
  input.autocomplete = 'off';
  input.spellcheck = false;
  input.disabled = !enabled;
  // A password edit's text never comes to the page: only as many masks as it has characters.
  // Typing into it starts afresh, as into a dialog's edit whose text is selected on focus.
  const handle = control.handle;
  if (typed.has(handle)) input.value = typed.get(handle);
  else if (control.password) input.placeholder = control.text || '';
  else input.value = control.text || '';
  input.addEventListener('focus', () => { if (!typed.has(handle)) typed.set(handle, input.value); });
  // The blur of an edit taken off the screen to be drawn anew is not the person's.
  input.addEventListener('blur', () => { if (!redrawing) typed.delete(handle); });
  input.addEventListener('input', () => {
    typed.set(handle, input.value);
    step(['type', String(control.id), input.value]);
  });
  input.addEventListener('click', (event) => event.stopPropagation());
  return input;
}

function drawCombo(control, enabled) {
  const select = element('select', 'combo');
  select.disabled = !enabled;
  (control.entries || []).forEach((entry, index) => {
    const option = element('option', '', entry);
    option.value = entry;
    if (index === control.selection) option.selected = true;
    select.append(option);
  });
  if (control.selection === undefined || control.selection < 0) select.selectedIndex = -1;
  select.addEventListener('change', () => step(['choose', String(control.id), select.value]));
  return select;
}

function drawList(control, enabled) {
  const list = element('div', 'list');
  list.setAttribute('role', 'grid');
  const table = element('table');
  const columns = control.columns || [];
  const head = element('tr');
  let width = 0;
  for (const column of columns) {
    const heading = element('th', '', column.text);
    heading.style.width = column.width + 'px';
    width += column.width;
    head.append(heading);
  }
  table.style.width = width + 'px';
  if (columns.length) table.append(head);
  (control.rows || []).forEach((row, index) => {
    const line = element('tr', row.selected ? 'selected' : '');
    line.setAttribute('role', 'row');
    for (const cell of row.cells) line.append(element('td', '', cell));
    if (enabled) onTap(line, ['select', String(index)]);
    table.append(line);
  });
  list.append(table);
  return list;
}

function drawMenuBar(bar, unitPx) {
  const drawn = place(element('div', 'menubar'), bar.rect);
  drawn.dataset.handle = bar.handle;
  const keys = bar.softKeys || [];
  const key = (index) => {
    const soft = keys[index];
    const made = element('div', 'softkey', soft ? soft.text : '');
    made.dataset.softkey = String(index);
    if (soft) made.setAttribute('role', 'button');
    if (soft && soft.enabled) onTap(made, ['softkey', String(index)]);
    else { made.classList.add('off'); made.setAttribute('aria-disabled', 'true'); }
    return made;
  };
  const inputPanel = element('div', 'sip');
  inputPanel.title = 'Input panel';
  inputPanel.innerHTML = '<svg viewBox="0 0 22 14"><rect x="0.5" y="0.5" width="21" height="13" rx="2" fill="none" stroke="white"/>' +
    '<g fill="white"><rect x="3" y="3" width="2" height="2"/><rect x="7" y="3" width="2" height="2"/><rect x="11" y="3" width="2" height="2"/>' +
    '<rect x="15" y="3" width="2" height="2"/><rect x="5" y="7" width="2" height="2"/><rect x="9" y="7" width="2" height="2"/>' +
    '<rect x="13" y="7" width="2" height="2"/><rect x="6" y="10" width="10" height="1.5"/></g></svg>';
  drawn.append(key(0), inputPanel, key(1));
  screenElement.append(drawn);
  if (bar.openMenu !== undefined && bar.openMenu >= 0 && keys[bar.openMenu] && keys[bar.openMenu].menu)
    drawPopup(keys[bar.openMenu].menu, bar, bar.openMenu, unitPx);
}

function drawPopup(items, bar, keyIndex, unitPx) {
  const popup = element('div', 'popup');
  popup.setAttribute('role', 'menu');
  for (const item of items) {
    if (item.separator) { popup.append(element('hr')); continue; }
    const entry = element('div', 'item' + (item.enabled ? '' : ' off'), item.text.replace(/&(.)/g, '$1'));
    entry.setAttribute('role', 'menuitem');
    if (item.enabled && !item.items) onTap(entry, ['command', String(item.command)]);
    popup.append(entry);
  }
  popup.style.bottom = (screenElement.clientHeight - bar.rect.y) + 'px';
  if (keyIndex === 0) popup.style.left = '0px'; else popup.style.right = '0px';
  screenElement.append(popup);
}

function drawMessageBox(box, unitPx) {
  const rect = box.rect && box.rect.width > 0 ? box.rect : null;
  const drawn = element('div', 'messagebox');
  drawn.setAttribute('role', 'alertdialog');
  if (rect) place(drawn, rect);
  else place(drawn, { x: unitPx(10), y: unitPx(90), width: screenElement.clientWidth - unitPx(20), height: unitPx(110) });
  drawn.append(element('div', 'caption', box.caption || ''));
  drawn.append(element('div', 'message', box.text || ''));
  const answers = element('div', 'answers');
  for (const button of box.buttons || []) {
    const made = element('div', 'button' + (button === box.defaultButton ? ' default' : ''), answerTexts[button] || String(button));
    made.setAttribute('role', 'button');
    if (answerWords[button]) onTap(made, ['answer', answerWords[button]]);
    answers.append(made);
  }
  drawn.append(answers);
  screenElement.append(drawn);
}

// The control panel is the Settings screen: below the navigation bar its items, each icon with
// its name under it, on the Connections tab; the tabs at the bottom of the content, then an
// empty menu bar.
function drawControlPanel(panel, state, unitPx) {
  const offered = new Set(state.steps || []);
  const top = Math.max(panel.rect.y, unitPx(26));
  const bottom = Math.min(panel.rect.y + panel.rect.height, screenElement.clientHeight) - unitPx(26);
  const tabHeight = unitPx(20);
  const frame = place(element('div', 'window control-panel'), {
    x: panel.rect.x, y: top, width: panel.rect.width, height: bottom - tabHeight - top,
  });
  frame.dataset.handle = panel.handle;
  screenElement.append(frame);
  const across = Math.max(1, Math.floor(panel.rect.width / unitPx(76)));
  const tileWidth = Math.floor(panel.rect.width / across);
  (panel.items || []).forEach((item, index) => {
    const drawn = element('div', 'cpl-item');
    drawn.setAttribute('role', 'button');
    drawn.title = item.description || '';
    const picture = element('img');
    picture.alt = '';
    if (item.icon) picture.src = itemIconAddress(index, unitPx(32));
    drawn.append(picture, element('div', 'name', item.name || ''));
    drawn.style.width = tileWidth + 'px';
    drawn.style.left = panel.rect.x + (index % across) * tileWidth + 'px';
    drawn.style.top = top + unitPx(8) + Math.floor(index / across) * unitPx(62) + 'px';
    if (offered.has('open')) onTap(drawn, ['open']);
    screenElement.append(drawn);
  });
  const strip = place(element('div', 'sheet-tabs'), { x: panel.rect.x, y: bottom - tabHeight, width: panel.rect.width, height: tabHeight });
  for (const title of ['Personal', 'System', 'Connections'])
    strip.append(element('div', 'tab' + (title === 'Connections' ? ' active' : ''), title));
  screenElement.append(strip);
  drawMenuBar({ rect: { x: 0, y: bottom, width: panel.rect.width, height: unitPx(26) }, softKeys: [] }, unitPx);
  for (const child of panel.children || []) drawControl(child, unitPx);
}

// Focus and the caret stay in the edit the person types into while the screen is drawn anew.
function rememberFocus() {
  const active = document.activeElement;
  if (!active || !screenElement.contains(active) || !active.dataset.handle) return null;
  return { handle: active.dataset.handle, start: active.selectionStart, end: active.selectionEnd };
}

function restoreFocus(focus) {
  // What was typed is kept for the focused edit alone: not for one that has gone, whose handle
  // a later window may have.
  for (const handle of typed.keys())
    if (!focus || String(handle) !== focus.handle) typed.delete(handle);
  if (!focus) return;
  const again = screenElement.querySelector('[data-handle="' + focus.handle + '"]');
  if (!again) return;
  again.focus();
  if (again.setSelectionRange && focus.start !== null) again.setSelectionRange(focus.start, focus.end);
}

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
  fillTable('neighbourhood', (neighbourhood.devices || []).map((device) => {
    let inRange = device.inRange ? 'yes' : 'no';
    if (offered.has('range')) {
      const label = element('label', 'switch');
      const box = element('input');
      box.type = 'checkbox';
      box.checked = device.inRange;
      box.dataset.address = device.address;
      box.addEventListener('change', () => step(['range', device.address, box.checked ? 'in' : 'out']));
      label.append(box, document.createTextNode(device.inRange ? 'in range' : 'out of range'));
      inRange = label;
    }
    return row([device.name, { mono: device.address }, inRange]);
  }), 'no devices around');
  const ports = Array.isArray(state.ports) ? state.ports : [];
  fillTable('ports', ports.map((port) => row([port.name, port.driver, port.device ? { mono: port.device } : '',
    port.channel ?? '', port.terminal ? { mono: port.terminal } : ''])), unavailable(state.ports) || 'no ports');
  const store = Array.isArray(state.store) ? state.store : [];
  fillTable('store', store.map((key) => row([{ mono: key.key }, key.name ?? '', key.port ?? '', key.channel ?? ''])),
    unavailable(state.store) || 'no bindings');
  const faults = Array.isArray(state.faults) ? state.faults : [];
  fillTable('faults', faults.map((fault) => row([{ mono: fault.function }, fault.error,
    fault.world ? fault.calls + ' (world.json)' : fault.calls, fault.failed])), 'no faults');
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
  const panelText = JSON.stringify([latest.neighbourhood, latest.ports, latest.store, latest.faults, latest.steps]);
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
    latest = JSON.parse(event.data);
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
for (const size of screenSizes) sizeSelect.append(element('option', '', size));
sizeSelect.addEventListener('change', () => step(['rotate', sizeSelect.value]));
document.getElementById('rotate').addEventListener('click', () => step(['rotate']));
document.getElementById('reset').addEventListener('click', () => step(['reboot']));
document.getElementById('zoom').addEventListener('change', (event) => { zoom = Number(event.target.value); redraw(); });

connect();
