// Recording the person's session as a script: the Record switch, Expect this and Save. What is
// recorded is the steps the handheld ran, on the handheld's side; the page only switches it, asks
// for expectations at a point of the screen, and downloads the script.
'use strict';

(() => {
  const token = document.querySelector('meta[name="pelmora-token"]').content;
  const recordSwitch = document.getElementById('record');
  const expectButton = document.getElementById('expect-this');
  const status = document.getElementById('recording-status');
  const expected = document.getElementById('expected');
  const screen = document.getElementById('screen');
  const frame = document.getElementById('screen-frame');
  let expecting = false;

  async function post(path, body) {
    const response = await fetch(path + '?token=' + encodeURIComponent(token), {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
    });
    return response.json();
  }

  function show(recording) {
    if (!recording) return;
    recordSwitch.checked = recording.on;
    expectButton.disabled = !recording.on;
    if (!recording.on) setExpecting(false);
    if (recording.error) status.textContent = recording.error;
    else status.textContent = recording.on ? 'recording: ' + recording.steps + ' steps' : '';
  }

  function setExpecting(on) {
    expecting = on;
    expectButton.classList.toggle('active', on);
    frame.classList.toggle('expecting', on);
    if (on) expected.textContent = 'tap what the script should expect';
  }

  document.addEventListener('handheld-state', (event) => show(event.detail.recording));
  recordSwitch.addEventListener('change', async () => {
    try {
      const answer = await post('/record', { on: recordSwitch.checked });
      if (answer.refused) status.textContent = answer.refused; else show(answer);
    } catch (error) {
      status.textContent = 'The handheld did not answer: ' + error.message;
    }
  });
  expectButton.addEventListener('click', () => setExpecting(!expecting));

  // While expecting, a tap on the screen names what to expect and is no input: taken before
  // the screen's own handlers see it.
  function pixelOf(event) {
    const box = screen.getBoundingClientRect();
    const scale = box.width / screen.offsetWidth;
    const clamp = (value, most) => Math.min(Math.max(Math.floor(value), 0), most - 1);
    return [clamp((event.clientX - box.left) / scale, screen.offsetWidth),
      clamp((event.clientY - box.top) / scale, screen.offsetHeight)];
  }
  let swallowClick = false;  // the pointer's up and click that follow are no tap either
  frame.addEventListener('pointerdown', async (event) => {
    if (!expecting || event.button !== 0) return;
    event.preventDefault();
    event.stopPropagation();
    swallowClick = true;
    setExpecting(false);
    try {
      const answer = await post('/expect', { at: pixelOf(event) });
      expected.textContent = answer.refused ? answer.refused : 'expected: ' + answer.steps.join('; ');
    } catch (error) {
      expected.textContent = 'The handheld did not answer: ' + error.message;
    }
  }, true);
  for (const type of ['pointerup', 'mousedown', 'mouseup', 'click']) {
    frame.addEventListener(type, (event) => {
      if (!swallowClick) return;
      event.preventDefault();
      event.stopPropagation();
      if (type === 'click') swallowClick = false;
    }, true);
  }
})();
