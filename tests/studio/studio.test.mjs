// Drives `quorvant studio` in headless Chromium: the page a user sees, the
// requests it makes and what the server refuses. Run directly with node;
// exits 77 (skipped) when Playwright or Chromium is missing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..', '..');
const command = process.env.QUORVANT_COMMAND || path.join(repo, 'build', 'quorvant');
const artifacts = process.env.QUORVANT_STUDIO_ARTIFACTS || path.join(repo, 'build', 'studio-test');
const sample = path.join(repo, 'samples', 'coffee.png');

function skip(why) {
  console.log(`SKIP: ${why}`);
  process.exit(77);
}

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  skip('playwright-core is not installed in tests/studio (make deps installs it)');
}

function findChromium() {
  const setting = process.env.QUORVANT_CHROMIUM;
  if (setting) return fs.existsSync(setting) ? setting : null;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch { /* next */ }
    }
  }
  return null;
}
const chromiumPath = findChromium() || skip('no chromium on PATH (set QUORVANT_CHROMIUM to use another)');
if (!fs.existsSync(command)) skip(`${command} is not built`);

fs.rmSync(artifacts, { recursive: true, force: true });
const tmpdir = path.join(artifacts, 'tmp');
fs.mkdirSync(tmpdir, { recursive: true });

// ---- the studio process ----------------------------------------------------

function startStudio(args = []) {
  const env = { ...process.env, TMPDIR: tmpdir };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const proc = spawn(command, ['studio', '--no-open', '--port', '0', ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  let errors = '';
  proc.stderr.on('data', (d) => { errors += d; });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`studio did not print its address: ${output} ${errors}`)), 30000);
    proc.stdout.on('data', (d) => {
      output += d;
      const m = /http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/.exec(output);
      if (m) {
        clearTimeout(timer);
        resolve({
          proc, url: m[0], port: Number(m[1]), token: m[2],
          stderr: () => errors,
          stop: () => new Promise((done) => {
            if (proc.exitCode !== null) return done(proc.exitCode);
            proc.once('exit', (code, signal) => done(code ?? signal));
            proc.kill('SIGTERM');
          }),
        });
      }
    });
    proc.once('exit', (code) => reject(new Error(`studio exited (${code}): ${errors}`)));
  });
}

function request(studio, { method = 'GET', pathname, headers = {}, withToken = true }) {
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1', port: studio.port, method, path: pathname,
      headers: { Host: `127.0.0.1:${studio.port}`, ...(withToken ? { 'X-Quorvant-Token': studio.token } : {}), ...headers },
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end();
  });
}

// Pixels of a 24-bit BMP as the server sends them: { width, height, at(x, y) -> [b, g, r] }.
function readBmp(buffer) {
  assert.equal(buffer.toString('latin1', 0, 2), 'BM');
  const offset = buffer.readUInt32LE(10);
  const width = buffer.readInt32LE(18);
  const height = buffer.readInt32LE(22);
  assert.equal(buffer.readUInt16LE(28), 24);
  const row = Math.ceil((width * 3) / 4) * 4;
  return {
    width, height,
    at(x, y) {
      const i = offset + (height - 1 - y) * row + x * 3;
      return [buffer[i], buffer[i + 1], buffer[i + 2]];
    },
  };
}

function colourStats(image) {
  let grey = 0;
  let white = 0;
  let n = 0;
  for (let y = 0; y < image.height; y += 2) {
    for (let x = 0; x < image.width; x += 2) {
      const [b, g, r] = image.at(x, y);
      if (Math.max(b, g, r) - Math.min(b, g, r) <= 2) grey += 1;
      if (Math.min(b, g, r) >= 250) white += 1;
      n += 1;
    }
  }
  return { grey: grey / n, white: white / n };
}

async function stageImage(studio, stage, index = 0) {
  const res = await request(studio, { pathname: `/api/image?stage=${stage}&index=${index}` });
  assert.equal(res.status, 200, res.body.toString());
  return readBmp(res.body);
}

// Benchmark lines go to the output and to a file of the run.
function benchmark(line) {
  console.log(line);
  fs.appendFileSync(path.join(artifacts, 'benchmark.txt'), line + '\n');
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// ---- the page --------------------------------------------------------------

let studio;
let browser;
let page;

async function idle() {
  await page.evaluate(() => window.quorvantStudio.whenIdle());
}
const digest = () => page.evaluate(() => window.quorvantStudio.pictureDigest());
const parameter = (name) => page.evaluate((n) => window.quorvantStudio.state.parameters.find((p) => p.name === n).value, name);

async function download(buttonSelector, target) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(buttonSelector)]);
  await file.saveAs(target);
  await idle();
  return fs.readFileSync(target);
}

// The picture the command writes for a look, to compare with the studio's download.
function commandPicture(look, photo, output) {
  execFileSync(command, ['--look', look, '-o', output, photo], { stdio: 'pipe' });
  return fs.readFileSync(output);
}

async function launch(url) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 860 }, acceptDownloads: true });
  const p = await context.newPage();
  p.on('pageerror', (e) => { throw e; });
  await p.goto(url);
  await p.waitForFunction(() => window.quorvantStudio && window.quorvantStudio.drawCount > 0);
  await p.evaluate(() => window.quorvantStudio.whenIdle());
  return p;
}

before(async () => {
  studio = await startStudio([sample]);
  browser = await chromium.launch({
    executablePath: chromiumPath,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  page = await launch(studio.url);
});

after(async () => {
  if (browser) await browser.close();
  if (studio) await studio.stop();
});

test('the page shows the bundled photo with a control for every parameter', async () => {
  assert.match(await page.textContent('#photo-info'), /coffee\.png 600×400/);
  const groups = await page.$$eval('details.group summary', (s) => s.map((e) => e.textContent));
  assert.equal(groups.length, 5);
  const expected = {
    DoGSigma: 'input[type=range]', QuantLevels: 'input[type=range]', WarpSharpStrength: 'input[type=number]',
    QuantColorShow: 'input[type=checkbox]', SwapRedBlue: 'input[type=checkbox]',
  };
  for (const [name, selector] of Object.entries(expected))
    assert.ok(await page.$(`[data-param="${name}"] ${selector}`), `${name} has ${selector}`);
  for (const name of ['BilatIterate', 'BilatReset', 'Reload'])
    assert.ok(await page.$(`button[data-param="${name}"]`), `${name} is a button`);
  // Ranges and descriptions come from the engine.
  const slider = await page.$eval('[data-param="DoGSigma"] input[type=range]', (e) => [e.min, e.max, e.title]);
  assert.deepEqual(slider.slice(0, 2), ['0', '10']);
  assert.match(slider[2], /Spatial scale of central receptive field/);
  assert.equal(await page.$('[data-param="BilatSigmaH1"]'), null, 'no controls for the iteration history');
  // Uploads and the engine's files live in a folder only this user can enter.
  const folders = fs.readdirSync(tmpdir).filter((n) => n.startsWith('quorvant-studio-'));
  assert.equal(folders.length, 1);
  assert.equal(fs.statSync(path.join(tmpdir, folders[0])).mode & 0o777, 0o700);
});

test('dragging a slider changes the value shown and the picture, one request at a time', async () => {
  const first = await digest();
  let inFlight = 0;
  let most = 0;
  let sets = 0;
  const track = (req) => req.url().includes('/api/set');
  page.on('request', (r) => { if (track(r)) { inFlight += 1; sets += 1; most = Math.max(most, inFlight); } });
  const done = (r) => { if (track(r)) inFlight -= 1; };
  page.on('requestfinished', done);
  page.on('requestfailed', done);

  const box = await page.$('[data-param="DoGSigma"] input[type=range]').then((e) => e.boundingBox());
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width * 0.2, y);
  await page.mouse.down();
  for (let i = 1; i <= 20; i += 1) await page.mouse.move(box.x + box.width * (0.2 + i * 0.012), y);
  await page.mouse.up();
  await idle();

  const shown = await page.inputValue('[data-param="DoGSigma"] input[type=number]');
  assert.notEqual(Number(shown), 2);
  assert.ok(Number(shown) > 2.5, `the value followed the drag (${shown})`);
  assert.equal(Number(await parameter('DoGSigma')), Number(shown), 'the last value won');
  assert.notEqual(await digest(), first, 'the picture changed');
  assert.equal(most, 1, 'never more than one request in flight');
  assert.ok(sets >= 1 && sets <= 21, `${sets} requests for 20 moves`);
  const ran = await page.textContent('#stages-ran');
  assert.match(ran, /DoGProcess/);
  assert.doesNotMatch(ran, /BilateralProcess/, 'an edge change does not smooth again');
  assert.match(await page.textContent('#timing'), /Engine \d+ ms/);
  assert.ok(await page.$('[data-param="DoGSigma"].changed'), 'the control is marked as changed');
});

test('switching colour off draws the edges on white', async () => {
  const coloured = colourStats(await stageImage(studio, 'CopyOutProcess'));
  assert.ok(coloured.grey < 0.5, `the photo is in colour (${coloured.grey})`);
  await page.click('[data-param="QuantColorShow"] input[type=checkbox]');
  await idle();
  assert.equal(await parameter('QuantColorShow'), 'FALSE');
  const edges = colourStats(await stageImage(studio, 'CopyOutProcess'));
  assert.ok(edges.grey > 0.99, `no colour left (${edges.grey})`);
  assert.ok(edges.white > 0.5, `mostly white (${edges.white})`);
});

test('iterating twice counts two iterations', async () => {
  const first = await digest();
  await page.click('button[data-param="BilatIterate"]');
  await page.click('button[data-param="BilatIterate"]');
  await idle();
  assert.equal(await page.textContent('#iterations'), 'Iterations: 2');
  assert.equal(await page.textContent('[data-param="BilatIterations"] .info'), '2');
  assert.notEqual(await digest(), first);
});

test('a saved look, reset and loaded back, gives the same picture', async () => {
  const tuned = await digest();
  const lookPath = path.join(artifacts, 'tuned-look.xml');
  const look = (await download('#save-look', lookPath)).toString();
  assert.match(look, /<Parameter name="BilatIterations" type="u?int" value="2" \/>/);
  assert.match(look, /<Parameter name="QuantColorShow" type="bool" value="FALSE" \/>/);

  await page.click('#reset-look');
  await idle();
  assert.equal(await page.textContent('#iterations'), 'Iterations: 0');
  assert.equal(await page.isChecked('[data-param="QuantColorShow"] input[type=checkbox]'), true);
  assert.equal(await page.inputValue('[data-param="DoGSigma"] input[type=number]'), '2');
  assert.notEqual(await digest(), tuned);

  await page.setInputFiles('#look-file', lookPath);
  await idle();
  assert.equal(await page.textContent('#iterations'), 'Iterations: 2');
  assert.equal(await digest(), tuned, 'the same picture as before the save');
});

test('the saved picture is the one quorvant --look makes, for a tuned and the default look', async () => {
  for (const [label, prepare] of [['tuned', null], ['default', '#reset-look']]) {
    if (prepare) {
      await page.click(prepare);
      await idle();
    }
    const look = path.join(artifacts, `${label}-saved.xml`);
    await download('#save-look', look);
    const studioPng = await download('#save-picture', path.join(artifacts, `${label}-studio.png`));
    const cliPng = commandPicture(look, sample, path.join(artifacts, `${label}-command.png`));
    assert.ok(studioPng.equals(cliPng), `${label} look: studio and command pictures are byte for byte equal`);
  }
  await page.selectOption('#save-format', 'jpg');
  const jpeg = await download('#save-picture', path.join(artifacts, 'default-studio.jpg'));
  assert.equal(jpeg.readUInt16BE(0), 0xffd8, 'a JPEG file');
  await page.selectOption('#save-format', 'png');
});

test('the stage viewer shows the edges', async () => {
  const final = await digest();
  const option = await page.$eval('#stage-select option[data-stage="DoGProcess:0"]', (o) => o.value);
  await page.selectOption('#stage-select', option);
  await idle();
  assert.equal(await page.evaluate(() => window.quorvantStudio.shownStage), 'DoGProcess:0');
  assert.notEqual(await digest(), final);
  const edges = colourStats(await stageImage(studio, 'DoGProcess'));
  assert.ok(edges.grey > 0.99 && edges.white > 0.3, `a grey edge image (${JSON.stringify(edges)})`);
  await page.selectOption('#stage-select', '0');
  await idle();
  assert.equal(await digest(), final);
});

test('a file that is no picture is refused and the photo stays', async () => {
  const shown = await digest();
  const png = fs.readFileSync(sample);
  const cases = [
    ['notes.txt', Buffer.from('these are words, not pixels\n'), /not a picture/],
    ['broken.png', png.subarray(0, 200), /cannot open broken.png: could not be decoded/],
    // 35 bytes whose GIF screen and frame declare 65535 x 65535 pixels.
    ['screen.gif', Buffer.from('R0lGODlh/////4AAAAAAAP///ywAAAAA/////wACAkQBADs=', 'base64'),
      /cannot open screen.gif: declares 65535 x 65535 pixels, above the limit of 100000000/],
  ];
  for (const [name, buffer, message] of cases) {
    await page.setInputFiles('#photo-file', { name, mimeType: 'application/octet-stream', buffer });
    await idle();
    assert.match(await page.textContent('#message'), message, name);
    assert.match(await page.getAttribute('#message', 'class'), /error/);
    assert.match(await page.textContent('#photo-info'), /coffee\.png/, `${name}: the photo stays`);
    assert.equal(await digest(), shown, `${name}: the picture stays`);
  }
  // The engine still answers with the photo it had.
  const res = await request(studio, { pathname: '/api/state' });
  assert.equal(JSON.parse(res.body).photo.name, 'coffee.png');
});

test('requests without the token or for another host are refused', async () => {
  const cases = [
    ['no token', { pathname: '/api/state', withToken: false }, 403],
    ['no token for the page', { pathname: '/', withToken: false }, 403],
    ['wrong token', { pathname: `/?token=${'0'.repeat(32)}`, withToken: false }, 403],
    ['token in the query', { pathname: `/?token=${studio.token}`, withToken: false }, 200],
    ['a foreign Host', { pathname: '/api/state', headers: { Host: `attacker.example:${studio.port}` } }, 403],
    ['another port in Host', { pathname: '/api/state', headers: { Host: `127.0.0.1:${studio.port + 1}` } }, 403],
    ['localhost', { pathname: '/api/state', headers: { Host: `localhost:${studio.port}` } }, 200],
    ['a change without the token', { method: 'POST', pathname: '/api/set?name=QuantLevels&value=3', withToken: false }, 403],
  ];
  for (const [label, options, status] of cases)
    assert.equal((await request(studio, options)).status, status, label);
  assert.equal(await parameter('QuantLevels'), '8');
  const state = JSON.parse((await request(studio, { pathname: '/api/state' })).body);
  assert.equal(state.parameters.find((p) => p.name === 'QuantLevels').value, '8', 'the refused change did nothing');
  // Bad values are refused with a reason.
  const bad = await request(studio, { method: 'POST', pathname: '/api/set?name=QuantLevels&value=many' });
  assert.equal(bad.status, 400);
  assert.match(JSON.parse(bad.body).error, /bad value 'many' for QuantLevels \(expected uint\)/);
});

// A photo of 1920 x 1080 made in the page from the sample, dropped on it.
async function dropLargePhoto(target) {
  const bytes = await page.evaluate(async () => {
    const res = await fetch('/api/image?stage=LoadProcess&index=0', {
      headers: { 'X-Quorvant-Token': new URLSearchParams(location.search).get('token') },
    });
    const bitmap = await createImageBitmap(await res.blob());
    const canvas = new OffscreenCanvas(1920, 1080);
    canvas.getContext('2d').drawImage(bitmap, 0, 0, 1920, 1080);
    const blob = await canvas.convertToBlob({ type: 'image/png' });
    return new Promise((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.readAsDataURL(blob);
    });
  });
  fs.writeFileSync(target, Buffer.from(bytes.slice(bytes.indexOf(',') + 1), 'base64'));
  await page.evaluate((url) => {
    const data = Uint8Array.from(atob(url.slice(url.indexOf(',') + 1)), (c) => c.charCodeAt(0));
    const file = new File([data], 'coffee-1080p.png', { type: 'image/png' });
    const transfer = new DataTransfer();
    transfer.items.add(file);
    document.querySelector('#view').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, bytes);
  await idle();
}

async function measure(p, name, values) {
  const totals = [];
  const engine = [];
  for (const value of values) {
    await p.fill(`[data-param="${name}"] input[type=number]`, String(value));
    await p.press(`[data-param="${name}"] input[type=number]`, 'Enter');
    await p.evaluate(() => window.quorvantStudio.whenIdle());
    const latency = await p.evaluate(() => window.quorvantStudio.lastLatency);
    assert.equal(latency.name, name);
    totals.push(latency.totalMs);
    engine.push(latency.engineMs);
  }
  return { total: median(totals), engine: median(engine) };
}

// A JPEG with an EXIF block (APP1) put in after its start: orientation,
// make and model in a little-endian TIFF directory.
function withExif(jpeg, orientation, make, model) {
  const strings = [make + '\0', model + '\0'];
  const count = 3;
  const dataStart = 8 + 2 + 12 * count + 4;
  const tiff = Buffer.alloc(dataStart + strings[0].length + strings[1].length);
  tiff.write('II', 0, 'latin1');
  tiff.writeUInt16LE(42, 2);
  tiff.writeUInt32LE(8, 4);
  tiff.writeUInt16LE(count, 8);
  let at = 10;
  let data = dataStart;
  for (const [tag, text] of [[0x010f, strings[0]], [0x0110, strings[1]]]) {
    tiff.writeUInt16LE(tag, at);
    tiff.writeUInt16LE(2, at + 2); // ASCII
    tiff.writeUInt32LE(text.length, at + 4);
    tiff.writeUInt32LE(data, at + 8);
    tiff.write(text, data, 'latin1');
    data += text.length;
    at += 12;
  }
  tiff.writeUInt16LE(0x0112, at);
  tiff.writeUInt16LE(3, at + 2); // SHORT
  tiff.writeUInt32LE(1, at + 4);
  tiff.writeUInt16LE(orientation, at + 8);
  const body = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const marker = Buffer.from([0xff, 0xe1, (body.length + 2) >> 8, (body.length + 2) & 0xff]);
  return Buffer.concat([jpeg.subarray(0, 2), marker, body, jpeg.subarray(2)]);
}

test('a phone photo turned by its EXIF shows upright and saves as the command writes it', async () => {
  const jpeg = await page.evaluate(async () => {
    const res = await fetch('/api/image?stage=LoadProcess&index=0', {
      headers: { 'X-Quorvant-Token': new URLSearchParams(location.search).get('token') },
    });
    const bitmap = await createImageBitmap(await res.blob());
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    canvas.getContext('2d').drawImage(bitmap, 0, 0);
    const blob = await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.92 });
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  });
  const phone = path.join(artifacts, 'phone.jpg');
  fs.writeFileSync(phone, withExif(Buffer.from(jpeg), 6, 'Quorvant Phone', 'QP-1'));
  await page.setInputFiles('#photo-file', phone);
  await idle();
  // Stored 600 x 400 on its side: shown 400 x 600.
  assert.match(await page.textContent('#photo-info'), /phone\.jpg 400×600/);
  const look = path.join(artifacts, 'phone-look.xml');
  await download('#save-look', look);
  const saved = await download('#save-picture', path.join(artifacts, 'phone-studio.png'));
  assert.equal(saved.readUInt32BE(16), 400);
  assert.equal(saved.readUInt32BE(20), 600);
  assert.ok(saved.includes(Buffer.from('Quorvant Phone')), 'the camera\'s make is kept');
  assert.ok(saved.equals(commandPicture(look, phone, path.join(artifacts, 'phone-command.png'))),
    'the studio\'s picture equals the command\'s, byte for byte');
});

test('a 1080p photo stays live on a scaled view and saves at full size (benchmark)', async () => {
  const large = path.join(artifacts, 'coffee-1080p.png');
  await dropLargePhoto(large);
  const info = await page.textContent('#photo-info');
  assert.match(info, /coffee-1080p\.png 1920×1080 \(live view on a \d+×\d+ copy/);
  const view = await stageImage(studio, 'CopyOutProcess');
  assert.ok(view.width * view.height <= 1.5e6 + 5000, `the view is at most 1.5 MP (${view.width}×${view.height})`);

  const warp = await measure(page, 'WarpSharpStrength', [0.004, 0.002, 0.006, 0.003, 0.005]);
  const dog = await measure(page, 'DoGSigma', [2.5, 1.5, 3, 2.2, 1.8]);
  benchmark(`BENCHMARK studio 1920x1080 (view ${view.width}x${view.height}) change-to-picture: ` +
    `WarpSharpStrength ${warp.total.toFixed(0)} ms (engine ${warp.engine.toFixed(0)} ms), ` +
    `DoGSigma ${dog.total.toFixed(0)} ms (engine ${dog.engine.toFixed(0)} ms), median of 5`);

  await page.click('[data-param="QuantLevels"] [data-reset]');
  await page.click('#zoom-fit');
  await idle();
  await page.$eval('#panel', (e) => { e.scrollTop = 0; });
  await page.screenshot({ path: path.join(artifacts, 'studio.png') });
  await page.screenshot({ path: path.join(artifacts, 'studio.jpg'), type: 'jpeg', quality: 85 });

  // The saved picture is computed from the full photo, as the command does.
  const look = path.join(artifacts, 'large-look.xml');
  await download('#save-look', look);
  const saved = await download('#save-picture', path.join(artifacts, 'large-studio.png'));
  assert.equal(saved.readUInt32BE(16), 1920);
  assert.equal(saved.readUInt32BE(20), 1080);
  assert.ok(saved.equals(commandPicture(look, large, path.join(artifacts, 'large-command.png'))),
    'full-size picture equals the command\'s');
  // Back on the view afterwards.
  const again = await stageImage(studio, 'CopyOutProcess');
  assert.equal(again.width, view.width);
});

test('at full size (--preview-limit 0) the 1080p view is slower but exact (benchmark)', async () => {
  const large = path.join(artifacts, 'coffee-1080p.png');
  const full = await startStudio(['--preview-limit', '0', large]);
  try {
    const p = await launch(full.url);
    assert.match(await p.textContent('#photo-info'), /1920×1080$/);
    const warp = await measure(p, 'WarpSharpStrength', [0.004, 0.002, 0.006, 0.003, 0.005]);
    const dog = await measure(p, 'DoGSigma', [2.5, 1.5, 3, 2.2, 1.8]);
    benchmark(`BENCHMARK studio 1920x1080 (view 1920x1080) change-to-picture: ` +
      `WarpSharpStrength ${warp.total.toFixed(0)} ms (engine ${warp.engine.toFixed(0)} ms), ` +
      `DoGSigma ${dog.total.toFixed(0)} ms (engine ${dog.engine.toFixed(0)} ms), median of 5`);
    await p.context().close();
  } finally {
    assert.equal(await full.stop(), 0);
  }
});

test('stopping the studio removes its private folder', async () => {
  const code = await studio.stop();
  studio = null;
  assert.equal(code, 0);
  assert.deepEqual(fs.readdirSync(tmpdir).filter((n) => n.startsWith('quorvant-studio-')), []);
});
