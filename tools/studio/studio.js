// Quorvant Studio: the page. It talks to the quorvant command that served it;
// every request carries the access token from the page's address.
'use strict';

(() => {
  const token = new URLSearchParams(location.search).get('token') || '';
  // This tab's page on the server (an engine of its own), kept across reloads of the tab.
  const pageId = sessionStorage.getItem('quorvant-page') ||
    document.querySelector('meta[name=quorvant-page]').content;
  sessionStorage.setItem('quorvant-page', pageId);
  const UPLOAD_LIMIT = 200 * 1024 * 1024;

  // The images each stage keeps, in the engine's order.
  const STAGES = [
    ['CopyOutProcess', 0, 'Final picture'],
    ['LoadProcess', 0, 'Photo as loaded (Lab)'],
    ['BilateralProcess', 1, 'Smoothing: result'],
    ['BilateralProcess', 0, 'Smoothing: input of the iteration'],
    ['DoGCSProcess', 0, 'Edges: centre blur'],
    ['DoGCSProcess', 1, 'Edges: surround blur'],
    ['DoGProcess', 0, 'Edges'],
    ['SoftColorQuantizationProcess', 0, 'Quantized colours'],
    ['WarpSharpProcess', 0, 'Sharpened'],
    ['WarpSharpProcess', 1, 'Warp map'],
  ];
  const GROUPS = [
    ['Bilat', 'Smoothing (bilateral)'],
    ['DoG', 'Edges (difference of Gaussians)'],
    ['Quant', 'Colour quantization'],
    ['WarpSharp', 'Warp sharpening'],
    ['', 'Loading'],
  ];
  // Parameters whose setting is an action, and counters only the engine writes.
  const BUTTONS = { BilatIterate: 'Iterate', BilatReset: 'Restart smoothing', Reload: 'Reload photo' };
  const helpOf = (p) => p.help || p.comment;
  const COUNTERS = new Set(['BilatIterations', 'DoGFixAt']);
  // What each control is called on the page; the engine's name is shown small beside it.
  const LABELS = {
    BilatSigmaH: 'Smoothing size', BilatSigmaV: 'Smoothing colour range', BilatIterate: 'Smooth once more',
    BilatReset: 'Restart smoothing', BilatIterations: 'Smoothing iterations run',
    DoGSigma: 'Line width', DoGScaleSurround: 'Line amount', DoGZero: 'Line threshold', DoGSoftness: 'Line softness',
    DoGBlackValue: 'Line darkness', DoGWhiteValue: 'Paper brightness', DoGShow: 'Draw lines',
    DoGUpdateInput: 'Lines follow the smoothing', DoGFixAt: 'Lines frozen at iteration',
    QuantLevels: 'Lightness bands', QuantSobel: 'Band step gradient', QuantMin: 'Band step sharpness',
    QuantRange: 'Extra sharpness at edges', QuantActive: 'Bands', QuantColorShow: 'Colours',
    WarpSharpBlur: 'Sharpening blur', WarpSharpStrength: 'Sharpening strength',
    WarpSharpUseOrlen: 'Old warp switch (no effect)', Reload: 'Reload photo', SwapRedBlue: 'Colours as stored',
  };
  const labelOf = (p) => LABELS[p.name] || p.name;
  const HISTORY = /^BilatSigma[HV]\d+$/;

  const $ = (id) => document.getElementById(id);
  const canvas = $('view');
  const ctx = canvas.getContext('2d');

  let state = null;             // the server's last answer
  const controls = new Map();   // name -> { set(value), row }
  let after = null;             // canvas of the shown stage, at the picture's size
  let before = null;            // canvas of the photo as loaded
  let afterBytes = null;        // the bytes of the last image received
  let fresh = null;             // the part of after that is current: { x, y, w, h }
  // How images travel: raw canvas pixels unless the address names another
  // (png, webp, bmp), for measuring them against each other.
  const transport = new URLSearchParams(location.search).get('transport') || 'raw';
  let view = { fit: true, scale: 1, x: 0, y: 0 };
  let split = 0.5;
  let stageIndex = 0;
  let drawCount = 0;
  let lastLatency = null;

  class StudioError extends Error {}

  // ---- requests ----------------------------------------------------------

  async function request(method, path, { params = {}, body, headers = {} } = {}) {
    const url = new URL(path, location.href);
    url.search = '';
    for (const [k, v] of Object.entries(params)) url.searchParams.set(k, v);
    let res;
    try {
      res = await fetch(url, {
        method, body, cache: 'no-store', headers: { 'X-Quorvant-Token': token, 'X-Quorvant-Page': pageId, ...headers },
      });
    } catch (e) {
      throw new StudioError('the studio does not answer (was quorvant studio stopped?)');
    }
    if (!res.ok) {
      let message = `HTTP ${res.status}`;
      try {
        const text = await res.text();
        try { message = JSON.parse(text).error || message; } catch { message = text.trim() || message; }
      } catch { /* keep the status */ }
      throw new StudioError(message);
    }
    return res;
  }

  // One request in flight at a time. Slider values wait in the queue and a
  // newer value of the same parameter replaces the waiting one, so the last
  // value always wins; button presses and file operations queue in order.
  const queue = [];
  let busy = false;
  const idleWaiters = [];

  function enqueue(op) {
    if (op.coalesce) {
      const waiting = queue.find((q) => q.coalesce === op.coalesce);
      if (waiting) {
        Object.assign(waiting, op);
        return;
      }
    }
    queue.push(op);
    pump();
  }

  async function pump() {
    if (busy) return;
    const op = queue.shift();
    if (!op) {
      $('busy').hidden = true;
      while (idleWaiters.length) idleWaiters.shift()();
      return;
    }
    busy = true;
    $('busy').hidden = false;
    try {
      await op.run(op);
    } catch (e) {
      showMessage(e.message, true);
      if (op.failed) op.failed(e);
    } finally {
      busy = false;
      pump();
    }
  }

  function whenIdle() {
    if (!busy && queue.length === 0) return Promise.resolve();
    return new Promise((resolve) => idleWaiters.push(resolve));
  }

  // ---- state and pictures ------------------------------------------------

  // An image of a stage, whole or the region given, drawn into a canvas.
  // Sent reduced (fit: the screen pixels it is shown in), it fills a canvas
  // of its own at that size; sent at full size, it is painted into target
  // when target holds the picture at full size, else into a new canvas of the
  // picture's size (over an enlargement of target, until the rest comes).
  // canvas.scale: canvas pixels a picture pixel.
  async function fetchImage(stage, index, target, { region = null, fit = null } = {}) {
    const params = { stage, index, format: transport };
    if (region) Object.assign(params, { x: region.x, y: region.y, w: region.w, h: region.h });
    if (fit) params.fit = `${fit.w}x${fit.h}`;
    const res = await request('GET', '/api/image', { params });
    const [width, height] = res.headers.get('X-Image-Size').split('x').map(Number);
    const [x, y, w, h] = res.headers.get('X-Image-Region').split(',').map(Number);
    const [sw, sh] = res.headers.get('X-Image-Sent').split('x').map(Number);
    const bytes = await res.arrayBuffer();
    const tReceived = performance.now();
    const reduced = sw !== w || sh !== h;
    let canvasOut = target;
    const fits = canvasOut && canvasOut.scale === 1 && canvasOut.width === width && canvasOut.height === height;
    if (reduced || !fits) {
      canvasOut = document.createElement('canvas');
      canvasOut.width = reduced ? sw : width;
      canvasOut.height = reduced ? sh : height;
      canvasOut.scale = reduced ? sw / w : 1;
      if (!reduced && target && target.picture === `${width}x${height}`) {
        const g = canvasOut.getContext('2d');
        g.imageSmoothingEnabled = true;
        g.drawImage(target, 0, 0, width, height);
      }
    }
    canvasOut.picture = `${width}x${height}`;
    const c = canvasOut.getContext('2d');
    const px = reduced ? 0 : x;
    const py = reduced ? 0 : y;
    if (transport === 'raw') {
      c.putImageData(new ImageData(new Uint8ClampedArray(bytes), sw, sh), px, py);
    } else {
      // The engine's pixels as they are: no colour conversion of the tags.
      const bitmap = await createImageBitmap(new Blob([bytes]), { colorSpaceConversion: 'none' });
      c.drawImage(bitmap, px, py);
      bitmap.close();
    }
    return { canvas: canvasOut, bytes, region: { x, y, w, h }, size: { w: width, h: height }, tReceived };
  }

  // The picture's size in its own pixels.
  let pic = null;

  // The part of the picture on screen, in picture pixels; null when all of it is.
  function visibleRegion() {
    if (view.fit || !pic) return null;
    const { w, h } = layout();
    const x0 = Math.max(0, Math.floor(-view.x / view.scale));
    const y0 = Math.max(0, Math.floor(-view.y / view.scale));
    const x1 = Math.min(pic.w, Math.ceil((w - view.x) / view.scale));
    const y1 = Math.min(pic.h, Math.ceil((h - view.y) / view.scale));
    if (x1 <= x0 || y1 <= y0) return { x: 0, y: 0, w: 1, h: 1 };
    if (x0 === 0 && y0 === 0 && x1 === pic.w && y1 === pic.h) return null;
    return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
  }

  // The screen pixels the whole picture is shown in when it is shown smaller
  // than it is (then it need not travel at full size); null otherwise.
  function fitBox() {
    const place = placement();
    if (!place || !view.fit) return null;
    const { dpr } = layout();
    const box = { w: Math.ceil(place.w * dpr), h: Math.ceil(place.h * dpr) };
    return box.w < pic.w || box.h < pic.h ? box : null;
  }

  const inside = (a, b) => b && a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;

  let lastPictureTiming = {};
  async function refreshPictures(withBefore) {
    const [stage, index] = STAGES[stageIndex];
    // Zoomed in, only the part on screen travels (the rest follows when it
    // comes into view); fitted, no more pixels than the screen shows.
    const region = withBefore ? null : visibleRegion();
    const fit = withBefore ? null : fitBox();
    const t0 = performance.now();
    const shown = await fetchImage(stage, index, after, { region, fit });
    if (withBefore || !before) before = (await fetchImage('LoadProcess', 0, before)).canvas;
    after = shown.canvas;
    pic = shown.size;
    afterBytes = shown.bytes;
    fresh = shown.region;
    const t1 = performance.now();
    draw();
    lastPictureTiming = { transferMs: shown.tReceived - t0, decodeMs: t1 - shown.tReceived, drawMs: performance.now() - t1,
      bytes: shown.bytes.byteLength };
  }

  // After a pan, a zoom or a new window size, the picture again if what is on
  // screen is not current or not sharp enough.
  function refreshIfStale() {
    if (!after || !pic) return;
    const region = visibleRegion() || { x: 0, y: 0, w: pic.w, h: pic.h };
    const box = fitBox();
    const sharp = view.fit ? after.width >= (box ? box.w : pic.w) - 1 : after.scale === 1;
    if (sharp && inside(region, fresh)) return;
    enqueue({ coalesce: 'view', label: 'view', t0: performance.now(), run: () => refreshPictures(false) });
  }

  function applyState(next) {
    const photoChanged = !state || state.photo.name !== next.photo.name ||
      state.photo.viewWidth !== next.photo.viewWidth || state.photo.viewHeight !== next.photo.viewHeight;
    state = next;
    if (controls.size === 0) buildControls(next.parameters);
    for (const p of next.parameters) {
      const c = controls.get(p.name);
      if (c) c.set(p);
    }
    const p = next.photo;
    $('photo-info').textContent = `${p.name} ${p.width}×${p.height}` +
      (p.scaled ? ` (live view on a ${p.viewWidth}×${p.viewHeight} copy, the look scaled to it; saved pictures are full size)` : '');
    $('iterations').textContent = `Iterations: ${next.iterations}`;
    const run = next.run || { executed: [], failed: [] };
    if (run.executed.length || run.failed.length) {
      $('stages-ran').textContent = 'Ran: ' + run.executed.join(' → ') +
        (run.failed.length ? ` (failed: ${run.failed.join(', ')})` : '');
      $('stages-ran').title = $('stages-ran').textContent;
    }
    return photoChanged;
  }

  function showTiming(engineMs, totalMs) {
    $('timing').textContent = `Engine ${engineMs.toFixed(0)} ms, on screen after ${totalMs.toFixed(0)} ms`;
  }

  let messageTimer = null;
  function showMessage(text, isError = false) {
    const m = $('message');
    m.textContent = text;
    m.className = isError ? 'error' : '';
    clearTimeout(messageTimer);
    if (!isError) messageTimer = setTimeout(() => { m.textContent = ''; }, 6000);
  }

  // Runs an operation whose answer is a new state, then shows its picture.
  async function stateOperation(op, send) {
    const tStart = performance.now();
    const res = await send();
    const next = await res.json();
    const tAnswered = performance.now();
    const loadRan = (next.run.executed || []).includes('LoadProcess');
    const photoChanged = applyState(next);
    if (photoChanged) view.fit = true;
    if (photoChanged && lookButtons.size && op.label !== 'start') refreshThumbnails();
    // A shipped look is marked as applied until the next change.
    if (!String(op.label || '').startsWith('look ')) for (const b of lookButtons.values()) b.classList.remove('applied');
    const tControls = performance.now();
    await refreshPictures(photoChanged || loadRan);
    const total = performance.now() - op.t0;
    // A message about an earlier failure goes with the next success.
    if ($('message').classList.contains('error')) showMessage('');
    lastLatency = {
      name: op.name || op.label, engineMs: next.run.ms, totalMs: total,
      // Where the time went: waiting in the queue, the change's answer, the
      // controls, the picture (its transfer, its decoding, its drawing).
      queuedMs: tStart - op.t0, answerMs: tAnswered - tStart, controlsMs: tControls - tAnswered,
      ...lastPictureTiming,
    };
    showTiming(next.run.ms, total);
    return next;
  }

  function setParameter(name, value, coalesce = true) {
    enqueue({
      coalesce: coalesce ? 'set:' + name : null,
      name, value, t0: performance.now(),
      run: (op) => stateOperation(op, () => request('POST', '/api/set', { params: { name: op.name, value: op.value } })),
      failed: () => resync(),
    });
    // A slider's drag is one change, remembered when it ends.
    if (!coalesce) remember(name);
  }

  // ---- undo and redo -------------------------------------------------------
  // Every change (a value, a press, a look loaded or reset) leaves the look
  // of that moment in the history; undo and redo apply the look of the step
  // they go to, which gives the picture of that moment.

  const history = [];
  let at = -1;

  function showHistory() {
    $('undo').disabled = at <= 0;
    $('redo').disabled = at >= history.length - 1;
    $('undo').title = at > 0 ? `Undo ${history[at].label} (Ctrl+Z)` : 'Nothing to undo';
    $('redo').title = at < history.length - 1 ? `Redo ${history[at + 1].label} (Ctrl+Shift+Z)` : 'Nothing to redo';
  }

  function remember(label) {
    enqueue({
      coalesce: 'remember', label,
      run: async (op) => {
        const look = await (await request('GET', '/api/look')).text();
        if (at >= 0 && history[at].look === look) return;
        history.length = at + 1;
        history.push({ look, label: labelFor(op.label) });
        at = history.length - 1;
        showHistory();
      },
    });
  }

  const labelFor = (name) => {
    const p = state && state.parameters.find((q) => q.name === name);
    return p ? labelOf(p) : name;
  };

  function step(by) {
    enqueue({
      label: by < 0 ? 'undo' : 'redo', t0: performance.now(),
      run: async (op) => {
        const target = at + by;
        if (target < 0 || target >= history.length) return;
        await stateOperation(op, () => request('POST', '/api/look', {
          body: history[target].look, headers: { 'Content-Type': 'application/octet-stream' },
        }));
        const what = history[by < 0 ? at : target].label;
        at = target;
        showHistory();
        showMessage(`${by < 0 ? 'undone' : 'redone'}: ${what}`);
      },
    });
  }

  // After a refused change the controls show the engine's values again.
  async function resync() {
    try {
      const res = await request('GET', '/api/state');
      applyState(await res.json());
    } catch { /* the message is already shown */ }
  }

  // ---- controls ------------------------------------------------------------

  function groupOf(name) {
    return GROUPS.find(([prefix]) => prefix && name.startsWith(prefix)) || GROUPS[GROUPS.length - 1];
  }

  function decimalsFor(p) {
    const span = p.max - p.min;
    if (!(span > 0)) return 3;
    return Math.max(0, Math.min(6, Math.ceil(3 - Math.log10(span))));
  }

  function buildControls(parameters) {
    const root = $('controls');
    root.textContent = '';
    const bodies = new Map();
    for (const [prefix, title] of GROUPS) {
      const details = document.createElement('details');
      details.className = 'group';
      details.open = true;
      details.dataset.group = prefix || 'Load';
      const summary = document.createElement('summary');
      summary.textContent = title;
      const body = document.createElement('div');
      body.className = 'group-body';
      const buttons = document.createElement('div');
      buttons.className = 'buttons';
      body.append(buttons);
      details.append(summary, body);
      root.append(details);
      bodies.set(prefix, { body, buttons });
    }
    // Values only the engine writes stand apart from the controls.
    const readOnly = document.createElement('div');
    readOnly.id = 'read-only';
    readOnly.className = 'read-only';
    root.prepend(readOnly);
    // In the order the stages use them (the order of LABELS), others after.
    const rank = (p) => { const i = Object.keys(LABELS).indexOf(p.name); return i < 0 ? 1e9 : i; };
    for (const p of [...parameters].sort((a, b) => rank(a) - rank(b))) {
      if (HISTORY.test(p.name)) continue;
      const [prefix] = groupOf(p.name);
      const place = bodies.get(prefix);
      const control = BUTTONS[p.name] ? makeButton(p)
        : COUNTERS.has(p.name) ? makeCounter(p)
        : p.type === 'bool' ? makeSwitch(p)
        : makeNumber(p);
      controls.set(p.name, control);
      if (COUNTERS.has(p.name)) readOnly.append(control.row);
      else (BUTTONS[p.name] ? place.buttons : place.body).append(control.row);
    }
  }

  // A control's head: its label, the engine's name small, and (below the
  // control) its one-line help.
  function label(p, text = labelOf(p)) {
    const name = document.createElement('div');
    name.className = 'name';
    const span = document.createElement('span');
    span.className = 'label';
    span.textContent = text;
    const engine = document.createElement('small');
    engine.className = 'engine-name';
    engine.textContent = p.name;
    span.append(' ', engine);
    name.append(span);
    return name;
  }

  function helpLine(p) {
    const help = document.createElement('div');
    help.className = 'help';
    help.textContent = helpOf(p) + (p.scaled ? ' (value for the full-size photo)' : '');
    return help;
  }

  function resetButton(p, control) {
    const b = document.createElement('button');
    b.className = 'reset';
    b.textContent = '↺';
    b.title = `Back to the default (${p.default})`;
    b.dataset.reset = p.name;
    b.addEventListener('click', () => control.reset());
    return b;
  }

  function makeNumber(p) {
    const row = document.createElement('div');
    row.className = 'control number';
    row.dataset.param = p.name;
    const integer = p.type === 'int' || p.type === 'uint';
    const slider = document.createElement('input');
    slider.type = 'range';
    slider.min = p.min;
    slider.max = p.max;
    slider.step = integer ? 1 : (p.max - p.min) / 1000;
    slider.title = helpOf(p);
    slider.setAttribute('aria-label', labelOf(p));
    const box = document.createElement('input');
    box.type = 'number';
    box.step = integer ? 1 : 'any';
    box.title = `${labelOf(p)}: ${p.min} .. ${p.max}`;
    box.setAttribute('aria-label', labelOf(p));
    const digits = decimalsFor(p);
    const show = (v) => (integer ? String(Math.round(v)) : String(Number(Number(v).toFixed(digits))));
    const control = {
      row,
      set(param) {
        const v = Number(param.value);
        if (document.activeElement !== box) box.value = param.value;
        if (!control.dragging) slider.value = v;
        row.classList.toggle('changed', param.default !== null && Number(param.default) !== v);
      },
      reset() {
        slider.value = Number(p.default);
        box.value = p.default;
        setParameter(p.name, p.default, false);
      },
    };
    slider.addEventListener('pointerdown', () => { control.dragging = true; });
    slider.addEventListener('pointerup', () => { control.dragging = false; });
    slider.addEventListener('input', () => {
      const text = show(slider.value);
      box.value = text;
      setParameter(p.name, text);
    });
    slider.addEventListener('change', () => remember(p.name));
    box.min = p.min;
    box.max = p.max;
    box.addEventListener('change', () => {
      const typed = box.value.trim();
      const v = Number(typed);
      // Refused here with the range, as the server would refuse it.
      if (typed === '' || !Number.isFinite(v) || v < p.min || v > p.max || (integer && !Number.isInteger(v))) {
        showMessage(`${labelOf(p)} (${p.name}) must be ${integer ? 'a whole number ' : ''}within ${p.min} .. ${p.max}; ` +
          `${typed || 'an empty box'} is outside it`, true);
        box.value = state.parameters.find((q) => q.name === p.name).value;
        return;
      }
      slider.value = typed;
      setParameter(p.name, typed, false);
    });
    const name = label(p);
    name.append(resetButton(p, control));
    row.append(name, slider, box, helpLine(p));
    return control;
  }

  function makeSwitch(p) {
    const row = document.createElement('div');
    row.className = 'control switch';
    row.dataset.param = p.name;
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.title = helpOf(p);
    box.setAttribute('aria-label', labelOf(p));
    const name = label(p);
    const wrap = document.createElement('label');
    wrap.append(box);
    const control = {
      row,
      set(param) {
        box.checked = param.value === 'TRUE';
        row.classList.toggle('changed', param.default !== null && param.default !== param.value);
      },
      reset() {
        box.checked = p.default === 'TRUE';
        setParameter(p.name, p.default === 'TRUE' ? '1' : '0', false);
      },
    };
    box.addEventListener('change', () => setParameter(p.name, box.checked ? '1' : '0', false));
    name.append(resetButton(p, control));
    row.append(name, wrap, helpLine(p));
    return control;
  }

  function makeButton(p) {
    const b = document.createElement('button');
    b.textContent = BUTTONS[p.name];
    b.title = `${helpOf(p)} (${p.name})`;
    b.dataset.param = p.name;
    b.addEventListener('click', () => setParameter(p.name, '1', false));
    return { row: b, set() {}, reset() {} };
  }

  function makeCounter(p) {
    const row = document.createElement('div');
    row.className = 'control counter';
    row.dataset.param = p.name;
    const name = label(p);
    const value = document.createElement('span');
    value.className = 'info';
    name.append(value);
    row.append(name);
    row.title = helpOf(p);
    return { row, set(param) { value.textContent = param.value; }, reset() {} };
  }

  // ---- the picture ---------------------------------------------------------

  function layout() {
    const rect = canvas.getBoundingClientRect();
    const dpr = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(rect.width * dpr));
    const h = Math.max(1, Math.round(rect.height * dpr));
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    return { w: rect.width, h: rect.height, dpr };
  }

  function placement() {
    const { w, h } = layout();
    if (!after || !pic) return null;
    if (view.fit) {
      // Never enlarged past one picture pixel a screen pixel.
      view.scale = Math.min(1, w / pic.w, h / pic.h);
      view.x = (w - pic.w * view.scale) / 2;
      view.y = (h - pic.h * view.scale) / 2;
    }
    return { x: view.x, y: view.y, w: pic.w * view.scale, h: pic.h * view.scale };
  }

  function draw() {
    const place = placement();
    const { dpr } = layout();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    if (!place) return;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.imageSmoothingEnabled = view.scale < 1 / dpr || after.scale < 1;
    ctx.drawImage(after, place.x, place.y, place.w, place.h);
    if ($('split-toggle').checked && before) {
      const sx = place.x + place.w * split;
      ctx.save();
      ctx.beginPath();
      ctx.rect(place.x, place.y, sx - place.x, place.h);
      ctx.clip();
      ctx.drawImage(before, place.x, place.y, place.w, place.h);
      ctx.restore();
      ctx.fillStyle = 'rgba(255,255,255,0.9)';
      ctx.fillRect(sx - 1, Math.max(0, place.y), 2, Math.min(place.h, canvas.height / dpr));
      const cy = place.y + place.h / 2;
      ctx.beginPath();
      ctx.arc(sx, cy, 9, 0, Math.PI * 2);
      ctx.fill();
      ctx.fillStyle = '#333';
      ctx.font = '11px system-ui';
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText('↔', sx, cy + 0.5);
      ctx.fillStyle = 'rgba(0,0,0,0.55)';
      ctx.fillRect(place.x + 6, place.y + 6, 52, 18);
      ctx.fillRect(place.x + place.w - 58, place.y + 6, 52, 18);
      ctx.fillStyle = '#fff';
      ctx.fillText('before', place.x + 32, place.y + 15);
      ctx.fillText('after', place.x + place.w - 32, place.y + 15);
    }
    drawCount += 1;
  }

  function nearSplit(clientX) {
    const place = placement();
    if (!place || !$('split-toggle').checked) return false;
    const rect = canvas.getBoundingClientRect();
    return Math.abs(clientX - rect.left - (place.x + place.w * split)) <= 10;
  }

  let drag = null;
  canvas.addEventListener('pointerdown', (e) => {
    if (!after) return;
    canvas.setPointerCapture(e.pointerId);
    drag = nearSplit(e.clientX) ? { kind: 'split' } : { kind: 'pan', x: e.clientX, y: e.clientY, vx: view.x, vy: view.y };
    if (drag.kind === 'pan') canvas.classList.add('panning');
  });
  canvas.addEventListener('pointermove', (e) => {
    if (!drag) {
      canvas.classList.toggle('on-split', nearSplit(e.clientX));
      return;
    }
    if (drag.kind === 'split') {
      const place = placement();
      const rect = canvas.getBoundingClientRect();
      split = Math.min(1, Math.max(0, (e.clientX - rect.left - place.x) / place.w));
    } else {
      setFit(false);
      view.x = drag.vx + e.clientX - drag.x;
      view.y = drag.vy + e.clientY - drag.y;
    }
    draw();
  });
  const endDrag = () => {
    const panned = drag && drag.kind === 'pan';
    drag = null;
    canvas.classList.remove('panning');
    if (panned) refreshIfStale();
  };
  canvas.addEventListener('pointerup', endDrag);
  canvas.addEventListener('pointercancel', endDrag);
  canvas.addEventListener('wheel', (e) => {
    if (!after) return;
    e.preventDefault();
    const rect = canvas.getBoundingClientRect();
    const px = e.clientX - rect.left;
    const py = e.clientY - rect.top;
    const factor = Math.exp(-e.deltaY * 0.0015);
    const scale = Math.min(16, Math.max(0.05, view.scale * factor));
    setFit(false);
    view.x = px - (px - view.x) * (scale / view.scale);
    view.y = py - (py - view.y) * (scale / view.scale);
    view.scale = scale;
    draw();
    clearTimeout(wheelTimer);
    wheelTimer = setTimeout(refreshIfStale, 150);
  }, { passive: false });
  let wheelTimer = null;

  function setFit(fit) {
    view.fit = fit;
    $('zoom-fit').classList.toggle('active', fit);
    $('zoom-actual').classList.toggle('active', !fit && view.scale === 1 / (window.devicePixelRatio || 1));
  }

  $('zoom-fit').addEventListener('click', () => { setFit(true); draw(); refreshIfStale(); });
  $('zoom-actual').addEventListener('click', () => {
    if (!after) return;
    const { w, h, dpr } = layout();
    const scale = 1 / dpr;
    // Keep the centre of the window on the same picture point.
    const place = placement();
    const cx = (w / 2 - place.x) / place.w;
    const cy = (h / 2 - place.y) / place.h;
    view.fit = false;
    view.scale = scale;
    view.x = w / 2 - cx * pic.w * scale;
    view.y = h / 2 - cy * pic.h * scale;
    setFit(false);
    draw();
    refreshIfStale();
  });
  $('split-toggle').addEventListener('change', draw);

  // Keys, when no text is being typed: [ and ] move the before/after line,
  // f fits the picture, 1 shows it at 1:1. Arrows change a focused slider or
  // number box, as they do natively.
  function moveSplit(by) {
    $('split-toggle').checked = true;
    split = Math.min(1, Math.max(0, split + by));
    draw();
  }
  window.addEventListener('keydown', (e) => {
    const t = e.target;
    const typing = t instanceof HTMLInputElement && (t.type === 'number' || t.type === 'text') ||
      t instanceof HTMLSelectElement || t instanceof HTMLTextAreaElement;
    if ((e.ctrlKey || e.metaKey) && !e.altKey && !typing) {
      const key = e.key.toLowerCase();
      if (key === 'z' || key === 'y') {
        step(key === 'y' || e.shiftKey ? 1 : -1);
        e.preventDefault();
      }
      return;
    }
    if (typing || e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key === '[') moveSplit(-0.05);
    else if (e.key === ']') moveSplit(0.05);
    else if (e.key === 'f') $('zoom-fit').click();
    else if (e.key === '1') $('zoom-actual').click();
    else return;
    e.preventDefault();
  });
  let resizeTimer = null;
  window.addEventListener('resize', () => {
    draw();
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(refreshIfStale, 200);
  });

  // ---- stage viewer --------------------------------------------------------

  for (const [i, [stage, index, text]] of STAGES.entries()) {
    const o = document.createElement('option');
    o.value = String(i);
    o.textContent = text;
    o.dataset.stage = `${stage}:${index}`;
    $('stage-select').append(o);
  }
  $('stage-select').addEventListener('change', () => {
    stageIndex = Number($('stage-select').value);
    enqueue({ label: 'stage', t0: performance.now(), run: () => refreshPictures(false) });
  });

  // ---- files ---------------------------------------------------------------

  function safeName(name) {
    return (name || 'photo').replace(/[^A-Za-z0-9._-]/g, '_').slice(0, 100);
  }

  function openPhoto(file) {
    if (!file) return;
    if (file.size > UPLOAD_LIMIT) {
      showMessage(`cannot open ${file.name}: it is larger than 200 MB`, true);
      return;
    }
    enqueue({
      label: 'photo', t0: performance.now(),
      run: async (op) => {
        await stateOperation(op, () => request('POST', '/api/photo', {
          body: file, headers: { 'Content-Type': 'application/octet-stream', 'X-File-Name': safeName(file.name) },
        }));
        showMessage(`opened ${file.name}`);
      },
    });
  }

  function download(blob, name) {
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  function downloadName(res, fallback) {
    const match = /filename="([^"]+)"/.exec(res.headers.get('Content-Disposition') || '');
    return match ? match[1] : fallback;
  }

  $('open-photo').addEventListener('click', () => $('photo-file').click());
  $('photo-file').addEventListener('change', () => {
    openPhoto($('photo-file').files[0]);
    $('photo-file').value = '';
  });

  $('save-picture').addEventListener('click', () => {
    const format = $('save-format').value;
    enqueue({
      label: 'save picture',
      run: async () => {
        showMessage('computing the full-size picture…');
        const res = await request('GET', '/api/picture', { params: { format } });
        download(await res.blob(), downloadName(res, `picture.${format}`));
        // The view was computed again from the look: show what the engine has now.
        await refreshPictures(true);
        showMessage('picture saved');
      },
    });
  });

  $('save-look').addEventListener('click', () => {
    enqueue({
      label: 'save look',
      run: async () => {
        const res = await request('GET', '/api/look');
        download(await res.blob(), downloadName(res, 'look.xml'));
        showMessage('look saved');
      },
    });
  });

  $('load-look').addEventListener('click', () => $('look-file').click());
  $('look-file').addEventListener('change', () => {
    const file = $('look-file').files[0];
    $('look-file').value = '';
    if (!file) return;
    enqueue({
      label: 'load look', t0: performance.now(),
      run: async (op) => {
        const next = await stateOperation(op, () => request('POST', '/api/look', {
          body: file, headers: { 'Content-Type': 'application/octet-stream', 'X-File-Name': safeName(file.name) },
        }));
        // What the engine took with reservations is said, not hidden.
        if (next.notes && next.notes.length) showMessage(next.notes.join('; '), true);
        else showMessage(`look ${file.name} loaded`);
      },
    });
    remember(`look ${file.name}`);
  });

  $('reset-look').addEventListener('click', () => {
    enqueue({
      label: 'reset look', t0: performance.now(),
      run: async (op) => {
        await stateOperation(op, () => request('POST', '/api/reset'));
        showMessage('look reset to the defaults');
      },
    });
    remember('reset look');
  });

  $('undo').addEventListener('click', () => step(-1));
  $('redo').addEventListener('click', () => step(1));

  // Drag and drop anywhere on the page opens the photo.
  let dragDepth = 0;
  window.addEventListener('dragenter', (e) => {
    if (![...(e.dataTransfer?.types || [])].includes('Files')) return;
    dragDepth += 1;
    $('viewport').classList.add('dropping');
  });
  window.addEventListener('dragleave', () => {
    dragDepth = Math.max(0, dragDepth - 1);
    if (dragDepth === 0) $('viewport').classList.remove('dropping');
  });
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    dragDepth = 0;
    $('viewport').classList.remove('dropping');
    const file = e.dataTransfer?.files?.[0];
    if (file) openPhoto(file);
  });

  // ---- looks to start from ---------------------------------------------------

  const lookButtons = new Map(); // name -> button

  function applyShippedLook(name) {
    enqueue({
      label: `look ${name}`, t0: performance.now(),
      run: async (op) => {
        await stateOperation(op, () => request('POST', '/api/looks/apply', { params: { name } }));
        for (const [n, b] of lookButtons) b.classList.toggle('applied', n === name);
        showMessage(`look ${name} applied`);
      },
    });
    remember(`look ${name}`);
  }

  // Thumbnails of the looks on the photo shown, made again when it changes.
  function refreshThumbnails() {
    for (const [name, button] of lookButtons) {
      enqueue({
        coalesce: `thumbnail:${name}`, label: 'thumbnail',
        run: async () => {
          const blob = await (await request('GET', '/api/looks/thumbnail', { params: { name } })).blob();
          const img = button.querySelector('img');
          if (img.src) URL.revokeObjectURL(img.src);
          img.src = URL.createObjectURL(blob);
        },
      });
    }
  }

  async function listLooks() {
    const { looks } = await (await request('GET', '/api/looks')).json();
    const root = $('looks');
    root.textContent = '';
    for (const name of looks) {
      const b = document.createElement('button');
      b.className = 'look';
      b.dataset.look = name;
      b.title = `Apply the look ${name}`;
      const img = document.createElement('img');
      img.alt = '';
      const caption = document.createElement('span');
      caption.textContent = name;
      b.append(img, caption);
      b.addEventListener('click', () => applyShippedLook(name));
      root.append(b);
      lookButtons.set(name, b);
    }
    refreshThumbnails();
  }

  // ---- start ---------------------------------------------------------------

  enqueue({
    label: 'start', t0: performance.now(),
    run: async () => {
      const res = await request('GET', '/api/state');
      applyState(await res.json());
      await refreshPictures(true);
    },
  });
  remember('start');
  showHistory();
  enqueue({ label: 'looks', run: listLooks });

  // For tests and the curious: what the page shows, without reaching into it.
  window.quorvantStudio = {
    get state() { return state; },
    get drawCount() { return drawCount; },
    get lastLatency() { return lastLatency; },
    get shownStage() { return STAGES[stageIndex].slice(0, 2).join(':'); },
    get transport() { return transport; },
    get pageId() { return pageId; },
    get looks() { return [...lookButtons.keys()]; },
    get freshRegion() { return fresh; },
    get held() { return after && { w: after.width, h: after.height, scale: after.scale }; },
    get view() { return { ...view }; },
    get split() { return split; },
    get history() { return { at, steps: history.map((h) => h.label) }; },
    setSplit(value) { split = value; draw(); },
    whenIdle,
    resync,
    // The pixels of the shown picture, as the page holds them.
    async pixelDigest() {
      if (!after) return null;
      const data = after.getContext('2d').getImageData(0, 0, after.width, after.height).data;
      const digest = await crypto.subtle.digest('SHA-256', data);
      return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
    },
    async pictureDigest() {
      if (!afterBytes) return null;
      const bytes = afterBytes;
      const digest = await crypto.subtle.digest('SHA-256', bytes);
      return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
    },
  };
})();
