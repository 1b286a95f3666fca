// The handheld in the browser: draws the screen the event stream sends, as the device shows it,
// and sends what the person does as the device gets it: the pen down, moving and up at screen
// pixels, and the keys, one step at a time. The handheld decides what a tap hits. Only the
// shell's own parts (Start, the navigation bar's ok, the control panel's items) are the page's.
'use strict';

const token = document.querySelector('meta[name="pelmora-token"]').content;
// The words the handheld defines, which come with its state: the screen sizes, the texts of
// message box buttons, and the names of the kinds of windows and controls.
let kinds = {};
let answerTexts = new Map();
let shownSizes = '';
function takeVocabulary(vocabulary) {
  if (!vocabulary) return;
  kinds = vocabulary.kinds || {};
  answerTexts = new Map((vocabulary.answers || []).map((answer) => [answer.button, answer.text]));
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

  screenElement.replaceChildren();
  if (!state.power || !state.power.running) {
    screenElement.append(element('div', 'off-screen', 'The handheld is off'));
    return;
  }
  const windows = view.windows || [];
  const unitPx = (pixels) => pixels * unit;
  const covered = windows.some((window) => window.kind !== kinds.menuBar);
  if (!covered) drawToday(size, unitPx);
  for (const window of windows) drawTopLevel(window, state, unitPx);
  drawNavigation(view, state, size, unitPx);
  if (view.cursor === 'wait') screenElement.append(element('div', 'wait'));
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
  start.dataset.shell = 'true';
  if (offered.has('open'))
    start.addEventListener('click', (event) => { event.stopPropagation(); startMenuOpen = !startMenuOpen; drawScreen(state); });
  bar.append(start);
  bar.append(element('div', 'title', navigation.title || 'Start'));
  const clock = element('div', 'clock', clockText());
  clock.id = 'clock';
  bar.append(clock);
  const foreground = findWindow(view.windows || [], navigation.handle);
  let done = null;
  if (navigation.ok && foreground && foreground.kind === kinds.propertySheet) done = ['close'];
  // A dialog's ok is its IDOK button; one with buttons of its own alone is answered by those.
  else if (navigation.ok && foreground && findControl(foreground.children || [], 1)) done = ['tap', '1'];
  else if (foreground && isControlPanel(foreground) && offered.has('exit')) done = ['exit'];
  bar.dataset.shell = 'true';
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

function isControlPanel(window) { return window.kind === kinds.controlPanel; }

function drawTopLevel(window, state, unitPx) {
  if (window.kind === kinds.menuBar) return drawMenuBar(window, unitPx);
  if (window.kind === kinds.messageBox) return drawMessageBox(window, unitPx);
  if (window.kind === kinds.comboList) return drawComboList(window);
  if (isControlPanel(window)) return drawControlPanel(window, state, unitPx);
  const frame = place(element('div', 'window'), window.rect);
  frame.dataset.handle = window.handle;
  // A dialog that leaves part of the screen free stands out from what is below it; its title
  // is in the navigation bar, as on the device.
  const screenSize = (state.screen || {}).screen || {};
  if (window.dialog && (window.rect.width < screenSize.width || window.rect.height < screenSize.height - unitPx(52)))
    frame.classList.add('dialog-frame');
  screenElement.append(frame);
  if (window.kind === kinds.propertySheet) drawTabs(window);
  for (const child of window.children || []) drawControl(child, unitPx);
}

function drawTabs(sheet) {
  const rects = sheet.tabRects || [];
  (sheet.tabs || []).forEach((title, index) => {
    if (!rects[index]) return;
    const tab = place(element('div', 'tab' + (index === sheet.activeTab ? ' active' : ''), title), rects[index]);
    tab.setAttribute('role', 'tab');
    tab.setAttribute('aria-selected', index === sheet.activeTab ? 'true' : 'false');
    screenElement.append(tab);
  });
}

// Each control is drawn where the handheld has it; a tap on it goes to the handheld as the pen.
function drawControl(control, unitPx) {
  const enabled = control.enabled !== false;
  let drawn;
  switch (control.kind) {
    case kinds.button:
    case kinds.defaultButton:
      drawn = element('div', 'button' + (control.kind === kinds.defaultButton ? ' default' : ''), control.text);
      drawn.setAttribute('role', 'button');
      if (control.pressed) drawn.classList.add('pressed');
      break;
    case kinds.checkBox: {
      drawn = element('div', 'check');
      drawn.setAttribute('role', 'checkbox');
      drawn.setAttribute('aria-checked', control.checked ? 'true' : 'false');
      drawn.append(element('span', 'box', control.checked ? '\u2714' : ''), element('span', 'text', control.text));
      break;
    }
    case kinds.staticText:
      drawn = element('div', 'static', control.text);
      drawn.style.textAlign = control.align || 'left';
      break;
    case kinds.edit:
      // A password edit's text never comes to the page: the handheld sends one * a character.
      drawn = element('div', 'edit' + (control.focused ? ' focused' : ''), control.text || '');
      drawn.setAttribute('role', 'textbox');
      if (control.password) drawn.dataset.password = 'true';
      if (control.selected) drawn.classList.add('selected');
      break;
    case kinds.comboBox:
      drawn = drawCombo(control);
      break;
    case kinds.listView:
      drawn = drawList(control);
      break;
    default:
      drawn = element('div', 'window');
  }
  if (!enabled) drawn.classList.add('disabled');
  drawn.dataset.handle = control.handle;
  drawn.dataset.id = control.id;
  place(drawn, control.rect);
  screenElement.append(drawn);
  if (control.kind !== kinds.listView && control.kind !== kinds.comboBox)
    for (const child of control.children || []) drawControl(child, unitPx);
}

// Closed, one line high: the chosen entry and the arrow. Its list is a window of its own.
function drawCombo(control) {
  const drawn = element('div', 'combo' + (control.focused ? ' focused' : ''));
  drawn.setAttribute('role', 'combobox');
  drawn.setAttribute('aria-expanded', control.dropped ? 'true' : 'false');
  const entries = control.entries || [];
  const chosen = control.selection >= 0 && control.selection < entries.length ? entries[control.selection] : '';
  drawn.append(element('span', 'value', chosen), element('span', 'arrow', '\u25be'));
  return drawn;
}

function drawComboList(list) {
  const drawn = place(element('div', 'combo-list'), list.rect);
  drawn.setAttribute('role', 'listbox');
  drawn.dataset.handle = list.handle;
  const height = list.rowHeight || 16;
  (list.entries || []).forEach((entry, index) => {
    const option = element('div', 'option', entry);
    option.setAttribute('role', 'option');
    const selected = (list.firstEntry || 0) + index === list.selection;
    option.setAttribute('aria-selected', selected ? 'true' : 'false');
    if (selected) option.classList.add('selected');
    option.style.top = index * height + 'px';
    option.style.height = height + 'px';
    drawn.append(option);
  });
  screenElement.append(drawn);
}

// The header and the rows at the heights the handheld finds them by, from its top row on.
function drawList(control) {
  const list = element('div', 'list');
  list.setAttribute('role', 'grid');
  const columns = control.columns || [];
  const header = control.headerHeight || 0;
  const rowHeight = control.rowHeight || 16;
  if (columns.length) {
    const head = element('div', 'list-row head');
    head.style.height = header + 'px';
    let left = 0;
    for (const column of columns) {
      const heading = element('div', 'cell', column.text);
      heading.setAttribute('role', 'columnheader');
      heading.style.left = left + 'px';
      heading.style.width = column.width + 'px';
      left += column.width;
      head.append(heading);
    }
    list.append(head);
  }
  (control.rows || []).slice(control.topRow || 0).forEach((row, index) => {
    const line = element('div', 'list-row' + (row.selected ? ' selected' : ''));
    line.setAttribute('role', 'row');
    line.style.top = header + index * rowHeight + 'px';
    line.style.height = rowHeight + 'px';
    let left = 0;
    row.cells.forEach((cell, at) => {
      const width = columns[at] ? columns[at].width : control.rect.width;
      const drawnCell = element('div', 'cell', cell);
      drawnCell.setAttribute('role', 'gridcell');
      drawnCell.style.left = left + 'px';
      drawnCell.style.width = width + 'px';
      left += width;
      line.append(drawnCell);
    });
    list.append(line);
  });
  return list;
}

function drawMenuBar(bar, unitPx) {
  const drawn = place(element('div', 'menubar'), bar.rect);
  drawn.dataset.handle = bar.handle;
  screenElement.append(drawn);
  const keys = bar.softKeys || [];
  const keyRects = bar.keyRects || [];
  for (let index = 0; index < 2; index++) {
    const soft = keys[index];
    const rect = keyRects[index] || { x: bar.rect.x + index * bar.rect.width / 2, y: bar.rect.y, width: 0, height: bar.rect.height };
    const made = place(element('div', 'softkey', soft ? soft.text : ''), rect);
    made.dataset.softkey = String(index);
    if (soft) made.setAttribute('role', 'button');
    if (!soft || !soft.enabled) { made.classList.add('off'); made.setAttribute('aria-disabled', 'true'); }
    screenElement.append(made);
  }
  const left = keyRects[0] ? keyRects[0].x + keyRects[0].width : bar.rect.x + bar.rect.width / 2 - unitPx(18);
  const right = keyRects[1] ? keyRects[1].x : left + unitPx(36);
  const inputPanel = place(element('div', 'sip'), { x: left, y: bar.rect.y, width: right - left, height: bar.rect.height });
  inputPanel.title = 'Input panel';
  inputPanel.dataset.role = 'input-panel';
  inputPanel.innerHTML = '<svg viewBox="0 0 22 14"><rect x="0.5" y="0.5" width="21" height="13" rx="2" fill="none" stroke="white"/>' +
    '<g fill="white"><rect x="3" y="3" width="2" height="2"/><rect x="7" y="3" width="2" height="2"/><rect x="11" y="3" width="2" height="2"/>' +
    '<rect x="15" y="3" width="2" height="2"/><rect x="5" y="7" width="2" height="2"/><rect x="9" y="7" width="2" height="2"/>' +
    '<rect x="13" y="7" width="2" height="2"/><rect x="6" y="10" width="10" height="1.5"/></g></svg>';
  screenElement.append(inputPanel);
  if (bar.openMenu !== undefined && bar.openMenu >= 0 && keys[bar.openMenu] && keys[bar.openMenu].menu)
    drawPopups(keys[bar.openMenu].menu, bar);
}

// The open popups where the handheld has their entries: the soft key's, then each one an entry
// opened.
function drawPopups(items, bar) {
  const levels = bar.menuRects || [];
  const path = bar.openPath || [];
  for (let level = 0; items && level < levels.length; level++) {
    const rects = levels[level];
    if (!rects.length) break;
    const last = rects[rects.length - 1];
    const popup = place(element('div', 'popup'), {
      x: rects[0].x, y: rects[0].y, width: rects[0].width, height: last.y + last.height - rects[0].y,
    });
    popup.setAttribute('role', 'menu');
    screenElement.append(popup);
    items.forEach((item, index) => {
      if (!rects[index]) return;
      const rect = { x: 0, y: rects[index].y - rects[0].y, width: rects[index].width, height: rects[index].height };
      const entry = place(item.separator ? element('hr') : element('div', 'item' + (item.enabled ? '' : ' off'),
        item.text.replace(/&(.)/g, '$1') + (item.items ? ' \u25b8' : '')), rect);
      if (!item.separator) entry.setAttribute('role', 'menuitem');
      popup.append(entry);
    });
    items = path[level] !== undefined && items[path[level]] ? items[path[level]].items : null;
  }
}

function drawMessageBox(box, unitPx) {
  const drawn = place(element('div', 'messagebox'), box.rect);
  drawn.setAttribute('role', 'alertdialog');
  drawn.append(element('div', 'caption', box.caption || ''));
  drawn.append(element('div', 'message', box.text || ''));
  screenElement.append(drawn);
  (box.buttons || []).forEach((button, index) => {
    const rect = (box.buttonRects || [])[index];
    if (!rect) return;
    const made = place(element('div', 'button' + (button === box.defaultButton ? ' default' : ''),
      answerTexts.get(button) || String(button)), rect);
    made.setAttribute('role', 'button');
    screenElement.append(made);
  });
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
  (panel.tabs || []).forEach((title, index) =>
    strip.append(element('div', 'tab' + (index === panel.activeTab ? ' active' : ''), title)));
  screenElement.append(strip);
  drawMenuBar({ rect: { x: 0, y: bottom, width: panel.rect.width, height: unitPx(26) }, softKeys: [] }, unitPx);
  for (const child of panel.children || []) drawControl(child, unitPx);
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
    latest = JSON.parse(event.data);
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
