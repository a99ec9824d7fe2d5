// Drives `quorvant studio` in headless Chromium: the page a user sees, the
// requests it makes and what the server refuses. Run directly with node;
// exits 77 (skipped) when Playwright or Chromium is missing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import zlib from 'node:zlib';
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

function startStudio(args = [], extraEnv = {}) {
  const env = { ...process.env, TMPDIR: tmpdir, ...extraEnv };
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

function request(studio, { method = 'GET', pathname, headers = {}, withToken = true, body, timeout = 0 }) {
  return new Promise((resolve, reject) => {
    const req = http.request({
      timeout,
      host: '127.0.0.1', port: studio.port, method, path: pathname,
      headers: { Host: `127.0.0.1:${studio.port}`, ...(withToken ? { 'X-Quorvant-Token': studio.token } : {}), ...headers },
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.on('timeout', () => req.destroy(new Error(`no answer within ${timeout} ms`)));
    req.end(body);
  });
}

// A PNG declaring width x height whose data holds a few bytes only.
function pngHeader(width, height) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(Buffer.alloc(100))), chunk('IEND', Buffer.alloc(0))]);
}

// A raw connection that sends the start of a request, then one byte of a
// header every second, never ending it.
function stalledConnection(port, start) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => {
      socket.write(`${start}\r\nX-Slow: `);
      const timer = setInterval(() => socket.write('a'), 1000);
      socket.once('close', () => clearInterval(timer));
      resolve(socket);
    });
    socket.on('error', () => {});
    socket.once('error', reject);
  });
}

// Sends a chunked upload of the given size in pieces of 1 MB and gives the
// status the server answered with (or the error if it only closed).
function chunkedUpload(studio, bytes) {
  return new Promise((resolve) => {
    const req = http.request({
      host: '127.0.0.1', port: studio.port, method: 'POST', path: '/api/photo',
      headers: { Host: `127.0.0.1:${studio.port}`, 'X-Quorvant-Token': studio.token, 'Transfer-Encoding': 'chunked',
        'Content-Type': 'application/octet-stream', 'X-File-Name': 'endless.png' },
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString() }));
    });
    req.on('error', (e) => resolve({ status: 0, error: e.message }));
    const piece = Buffer.alloc(1 << 20, 7);
    let sent = 0;
    const pump = () => {
      while (sent < bytes) {
        sent += piece.length;
        if (!req.write(piece)) { req.once('drain', pump); return; }
      }
      req.end();
    };
    pump();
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
  assert.match(slider[2], /width of the edge lines in pixels/);
  assert.equal(await page.$('[data-param="BilatSigmaH1"]'), null, 'no controls for the iteration history');
  // Uploads and the engine's files live in a folder only this user can enter.
  const folders = fs.readdirSync(tmpdir).filter((n) => n.startsWith('quorvant-studio-'));
  assert.equal(folders.length, 1);
  assert.equal(fs.statSync(path.join(tmpdir, folders[0])).mode & 0o777, 0o700);
});

test('controls have a label, the engine name small and a line of help; read-only values stand apart', async () => {
  const rows = await page.$$eval('#controls .control', (list) => list.map((r) => ({
    name: r.dataset.param,
    label: r.querySelector('.label')?.firstChild?.textContent.trim(),
    engine: r.querySelector('.engine-name')?.textContent,
    help: r.querySelector('.help')?.textContent || r.title,
    readOnly: !!r.closest('#read-only'),
  })));
  assert.ok(rows.length > 20, `${rows.length} controls`);
  for (const r of rows) {
    assert.equal(r.engine, r.name, `${r.name}: the engine name is shown`);
    assert.ok(r.label && r.label !== r.name, `${r.name}: a label of its own (${r.label})`);
    assert.ok(r.help && r.help.length > 10, `${r.name}: a line of help`);
  }
  const byName = Object.fromEntries(rows.map((r) => [r.name, r]));
  assert.equal(byName.DoGSigma.label, 'Line width');
  assert.match(byName.DoGSigma.help, /^width of the edge lines in pixels; the surround blur is 1\.6 times wider/);
  assert.deepEqual(rows.filter((r) => r.readOnly).map((r) => r.name).sort(), ['BilatIterations', 'DoGFixAt']);
  const help = execFileSync(command, ['--help-parameters']).toString();
  for (const r of rows.filter((x) => !x.readOnly))
    assert.ok(help.includes(r.help.replace(' (value for the full-size photo)', '')), `${r.name}: the command's help text`);
});

test('keys move the before/after line and switch between fit and 1:1', async () => {
  await page.click('#viewport');
  const start = await page.evaluate(() => window.quorvantStudio.split);
  await page.keyboard.press(']');
  assert.ok(Math.abs(await page.evaluate(() => window.quorvantStudio.split) - (start + 0.05)) < 1e-9);
  await page.keyboard.press('[');
  await page.keyboard.press('[');
  assert.ok(Math.abs(await page.evaluate(() => window.quorvantStudio.split) - (start - 0.05)) < 1e-9);
  await page.keyboard.press('1');
  let v = await page.evaluate(() => window.quorvantStudio.view);
  assert.deepEqual([v.fit, v.scale], [false, 1]);
  await page.keyboard.press('f');
  v = await page.evaluate(() => window.quorvantStudio.view);
  assert.equal(v.fit, true);
  assert.ok(v.scale <= 1, 'a small photo is not enlarged to fit');
  // A focused slider takes the arrows.
  const before = await parameter('QuantLevels');
  await page.focus('[data-param="QuantLevels"] input[type=range]');
  await page.keyboard.press('ArrowRight');
  await idle();
  assert.equal(Number(await parameter('QuantLevels')), Number(before) + 1);
  await page.keyboard.press('ArrowLeft');
  await idle();
  assert.equal(await parameter('QuantLevels'), before);
  await page.evaluate((s) => { window.quorvantStudio.setSplit(s); }, start);
});

test('phone, tablet and desktop: the picture and the controls both in view', async () => {
  for (const [width, height] of [[390, 844], [820, 1180], [1440, 900]]) {
    const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: 1 });
    const p = await context.newPage();
    p.on('pageerror', (e) => { throw e; });
    await p.goto(studio.url);
    await p.waitForFunction(() => window.quorvantStudio && window.quorvantStudio.drawCount > 0);
    await p.evaluate(() => window.quorvantStudio.whenIdle());
    const picture = await p.$eval('#viewport', (e) => e.getBoundingClientRect().toJSON());
    const panel = await p.$eval('#panel', (e) => e.getBoundingClientRect().toJSON());
    const label = `${width}x${height}`;
    if (width < 700) {
      assert.ok(picture.width >= width - 1, `${label}: the picture takes the full width (${picture.width})`);
      assert.ok(picture.height >= 0.4 * height, `${label}: and a good part of the height (${picture.height})`);
      assert.ok(panel.top >= picture.bottom - 1, `${label}: the controls come below it`);
    } else {
      assert.ok(panel.left >= picture.right - 1, `${label}: the controls beside the picture`);
      assert.ok(picture.width >= 0.55 * width, `${label}: the picture has most of the width (${picture.width})`);
      assert.ok(picture.height >= 0.7 * height, `${label}: and of the height (${picture.height})`);
    }
    // Nothing wider than the window: no sideways scrolling.
    assert.ok(await p.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), `${label}: no sideways scroll`);
    await p.screenshot({ path: path.join(artifacts, `studio-${label}.png`), fullPage: width < 700 });
    await context.close();
  }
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

  const slider = await page.$('[data-param="DoGSigma"] input[type=range]');
  await slider.scrollIntoViewIfNeeded();
  const box = await slider.boundingBox();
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
    ['notes.txt', Buffer.from('these are words, not pixels\n'), /cannot open notes\.txt: it is not a picture the studio can read/],
    ['broken.png', png.subarray(0, 200), /cannot open broken\.png: could not be decoded/],
    ['huge.png', pngHeader(20000, 20000), /cannot open huge\.png: .*20000 x 20000 pixels, above the limit/],
    // 35 bytes whose GIF screen and frame declare 65535 x 65535 pixels.
    ['screen.gif', Buffer.from('R0lGODlh/////4AAAAAAAP///ywAAAAA/////wACAkQBADs=', 'base64'),
      /cannot open screen\.gif: .*declares 65535 x 65535 pixels, above the limit of 100000000/],
  ];
  for (const [name, buffer, message] of cases) {
    const upload = await request(studio, { method: 'POST', pathname: '/api/photo', headers: { 'X-File-Name': name }, body: buffer });
    assert.equal(upload.status, 415, name);
    assert.match(JSON.parse(upload.body).error, message);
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

test('two pages have engines of their own: a change or a photo in one leaves the other as it was', async () => {
  const finalImage = async () => (await request(studio, { pathname: '/api/image?stage=CopyOutProcess&index=0' })).body;
  const firstPicture = await finalImage();
  const firstLevels = await parameter('QuantLevels');
  const other = await launch(studio.url);
  try {
    const otherId = await other.evaluate(() => window.quorvantStudio.pageId);
    assert.notEqual(otherId, await page.evaluate(() => window.quorvantStudio.pageId));
    assert.equal(await other.evaluate(() => window.quorvantStudio.state.photo.name), 'coffee.png', 'it starts with the photo');
    await other.fill('[data-param="QuantLevels"] input[type=number]', '3');
    await other.press('[data-param="QuantLevels"] input[type=number]', 'Enter');
    await other.click('button[data-param="BilatIterate"]');
    await other.evaluate(() => window.quorvantStudio.whenIdle());
    assert.equal(await other.evaluate(() => window.quorvantStudio.state.iterations), 1);
    // The first page neither sees the change nor loses its picture.
    await page.evaluate(() => window.quorvantStudio.resync());
    assert.equal(await parameter('QuantLevels'), firstLevels);
    assert.equal(await page.evaluate(() => window.quorvantStudio.state.iterations), 0);
    const firstState = JSON.parse((await request(studio, { pathname: '/api/state' })).body);
    assert.equal(firstState.parameters.find((p) => p.name === 'QuantLevels').value, firstLevels);
    // A photo opened in the other page stays there.
    const large = Buffer.from(await other.evaluate(async () => {
      const c = new OffscreenCanvas(320, 200);
      const g = c.getContext('2d');
      g.fillStyle = '#4080c0';
      g.fillRect(0, 0, 320, 200);
      g.fillStyle = '#f0e0a0';
      g.fillRect(60, 40, 180, 100);
      return [...new Uint8Array(await (await c.convertToBlob({ type: 'image/png' })).arrayBuffer())];
    }));
    await other.setInputFiles('#photo-file', { name: 'blocks.png', mimeType: 'image/png', buffer: large });
    await other.evaluate(() => window.quorvantStudio.whenIdle());
    assert.match(await other.textContent('#photo-info'), /blocks\.png 320×200/);
    assert.match(await page.textContent('#photo-info'), /coffee\.png/);
    // Saving in the other page computes its full-size picture apart, and the first page's picture is still there.
    const saved = await other.evaluate(async (id) => {
      const res = await fetch('/api/picture?format=png', { headers: { 'X-Quorvant-Token': new URLSearchParams(location.search).get('token'), 'X-Quorvant-Page': id } });
      return [res.status, (await res.arrayBuffer()).byteLength];
    }, otherId);
    assert.equal(saved[0], 200);
    assert.ok((await finalImage()).equals(firstPicture), 'the first page\'s picture is unchanged');
  } finally {
    await other.context().close();
  }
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

test('slow clients, oversized bodies and foreign pages do not get through', async () => {
  // Connections that never finish their request take no room from others.
  const stalled = [];
  for (let i = 0; i < 48; i += 1) stalled.push(await stalledConnection(studio.port, `GET /api/state?n=${i} HTTP/1.1`));
  try {
    await new Promise((r) => setTimeout(r, 1500));
    // Without room made for it this would wait for as long as they trickle.
    const during = await request(studio, { pathname: '/api/state', timeout: 8000 });
    assert.equal(during.status, 200, 'answered while 48 clients stall');
    assert.equal((await page.evaluate(() => fetch('/api/state?token=' + new URLSearchParams(location.search).get('token'))
      .then((r) => r.status))), 200, 'the page is answered too');
  } finally {
    for (const s of stalled) s.destroy();
  }

  // Bodies are bounded whatever their framing, and only routes that take one get one.
  const chunked = await chunkedUpload(studio, 260 * (1 << 20));
  if (chunked.status !== 0) {
    assert.equal(chunked.status, 413, chunked.body);
    assert.match(JSON.parse(chunked.body).error, /too large \(the limit is 200 MB\)/);
  }
  const bodies = [
    ['a declared length above the limit', { method: 'POST', pathname: '/api/photo', headers: { 'Content-Length': String(10 * 2 ** 30) } }, 413],
    ['a body on a change that takes none', { method: 'POST', pathname: '/api/set?name=QuantLevels&value=3', body: 'x' }, 413],
    ['a body on a GET', { pathname: '/api/state', headers: { 'Content-Length': '1' }, body: 'x' }, 413],
    // Refused on its declared length: the answer may come before the client
    // has sent it all, which then sees the connection closed under it.
    ['a look above its limit', { method: 'POST', pathname: '/api/look', body: Buffer.alloc(4 << 20, 32) }, [413, 'EPIPE', 'ECONNRESET']],
    ['a form upload', { method: 'POST', pathname: '/api/photo', headers: { 'Content-Type': 'multipart/form-data; boundary=x' }, body: '--x--' }, 415],
  ];
  for (const [label, options, status] of bodies) {
    const got = (await request(studio, options).catch((e) => ({ status: e.code }))).status;
    assert.ok([status].flat().includes(got), `${label}: ${got}`);
  }

  // A change is taken only from the studio's own page when the browser names the page.
  const origins = [
    ['another site', 'http://evil.example', 403],
    ['a sandboxed or local page', 'null', 403],
    ['the studio on another port', `http://127.0.0.1:${studio.port + 1}`, 403],
    ['the studio itself', `http://127.0.0.1:${studio.port}`, 200],
  ];
  for (const [label, origin, status] of origins) {
    const res = await request(studio, { method: 'POST', pathname: '/api/set?name=QuantLevels&value=5', headers: { Origin: origin } });
    assert.equal(res.status, status, label);
    const state = JSON.parse((await request(studio, { pathname: '/api/state' })).body);
    assert.equal(state.parameters.find((p) => p.name === 'QuantLevels').value, status === 200 ? '5' : '8', label);
  }
  assert.equal((await request(studio, { method: 'POST', pathname: '/api/set?name=QuantLevels&value=8' })).status, 200);
  await page.evaluate(() => window.quorvantStudio.resync());
  await idle();
  // The photo and the page survived it all.
  assert.equal(JSON.parse((await request(studio, { pathname: '/api/state' })).body).photo.name, 'coffee.png');
});

test('folders of studios that are gone are removed at start; a running studio keeps its own', async () => {
  const stale = path.join(tmpdir, 'quorvant-studio-killed1');
  fs.mkdirSync(stale, { mode: 0o700 });
  fs.writeFileSync(path.join(stale, '.owner'), '');
  fs.writeFileSync(path.join(stale, 'photo-1.png'), 'a photo of the user');
  const running = fs.readdirSync(tmpdir).filter((n) => n.startsWith('quorvant-studio-') && n !== 'quorvant-studio-killed1');
  assert.equal(running.length, 1);
  const second = await startStudio([sample]);
  try {
    assert.equal(fs.existsSync(stale), false, 'the stale folder is gone');
    assert.ok(fs.existsSync(path.join(tmpdir, running[0])), 'the running studio keeps its folder');
    assert.equal(fs.readdirSync(tmpdir).filter((n) => n.startsWith('quorvant-studio-')).length, 2);
  } finally {
    assert.equal(await second.stop(), 0);
  }
  assert.ok(fs.existsSync(path.join(tmpdir, running[0])));
});

test('a studio stopped in the middle of long work ends at once and leaves nothing behind', async () => {
  // A 24-megapixel photo as a binary PPM, saved at full size while stopped.
  const width = 6000;
  const height = 4000;
  const big = path.join(artifacts, 'large-24mp.ppm');
  const header = Buffer.from(`P6\n${width} ${height}\n255\n`, 'latin1');
  const pixels = Buffer.alloc(width * height * 3);
  for (let i = 0; i < pixels.length; i += 1) pixels[i] = (i * 7 + (i >> 12)) & 255;
  fs.writeFileSync(big, Buffer.concat([header, pixels]));
  const own = fs.mkdtempSync(path.join(artifacts, 'stop-'));
  const slow = await startStudio([big], { TMPDIR: own });
  try {
    const saving = request(slow, { pathname: '/api/picture?format=png' }).catch((e) => ({ status: 0, error: e.message }));
    await new Promise((r) => setTimeout(r, 300));
    const t0 = performance.now();
    const code = await slow.stop();
    const ms = performance.now() - t0;
    console.log(`# stopped during a full-size save after ${ms.toFixed(0)} ms`);
    assert.equal(code, 0);
    assert.ok(ms < 5000, `the studio ended (${ms.toFixed(0)} ms)`);
    await saving;
    assert.deepEqual(fs.readdirSync(own), [], 'its folder is removed');
  } finally {
    fs.rmSync(big, { force: true });
    fs.rmSync(own, { recursive: true, force: true });
  }
});

test('files that are not looks are refused; unknown names in a look are reported', async () => {
  const shown = await digest();
  for (const [name, text] of [
    ['garbage.xml', 'garbage\n'],
    ['README.md', fs.readFileSync(path.join(repo, 'README.md'), 'utf8')],
    ['commented.xml', '<!-- <Parameter name="DoGSigma" -->\n<ParameterList></ParameterList>\n'],
  ]) {
    await page.setInputFiles('#look-file', { name, mimeType: 'application/xml', buffer: Buffer.from(text) });
    await idle();
    assert.match(await page.textContent('#message'), new RegExp(`cannot load ${name.replace('.', '\\.')}: not a look file: it holds no <Parameter`));
    assert.equal(await digest(), shown, `${name}: the picture stays`);
  }
  const look = '<?xml version="1.0" encoding="utf-8"?><ParameterList version="1.0">\n' +
    '<Parameter name="QuantLevels" type="uint" value="4" />\n<Parameter name="DoGSigmaa" type="float" value="3" />\n' +
    '<Parameter name="BilatSigmaH1" type="float" value="3" />\n</ParameterList>\n';
  await page.setInputFiles('#look-file', { name: 'typo.xml', mimeType: 'application/xml', buffer: Buffer.from(look) });
  await idle();
  const message = await page.textContent('#message');
  assert.match(message, /^typo\.xml: 'DoGSigmaa' is neither a parameter nor a stored history value; it changes nothing$/);
  assert.equal(await parameter('QuantLevels'), '4', 'the look applied all the same');
  assert.notEqual(await digest(), shown);
  await page.click('#reset-look');
  await idle();
  assert.equal(await page.textContent('#message'), 'look reset to the defaults', 'the next success replaces the report');
  assert.equal(await digest(), shown);
});

test('the shipped looks are offered with thumbnails of the photo and applied live', async () => {
  await page.click('#reset-look');
  await idle();
  const shipped = fs.readdirSync(path.join(repo, 'looks')).filter((n) => n.endsWith('.xml')).map((n) => n.slice(0, -4)).sort();
  assert.deepEqual(await page.evaluate(() => window.quorvantStudio.looks), shipped);
  const thumbnails = () => page.$$eval('#looks .look img', async (imgs) => Promise.all(imgs.map(async (img) => {
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    c.getContext('2d').drawImage(img, 0, 0);
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const digest = await crypto.subtle.digest('SHA-256', data);
    return { w: img.naturalWidth, h: img.naturalHeight, digest: [...new Uint8Array(digest)].join(',') };
  })));
  const first = await thumbnails();
  for (const t of first) {
    assert.equal(Math.max(t.w, t.h), 160, 'a small picture');
    assert.equal(t.w / t.h > 1, true, 'of the landscape photo');
  }
  assert.equal(new Set(first.map((t) => t.digest)).size, shipped.length, 'each look gives its own thumbnail');

  await page.click('#looks .look[data-look="comic"]');
  await idle();
  assert.match(await page.textContent('#message'), /look comic applied/);
  const applied = await digest();
  assert.equal(await parameter('QuantLevels'), '6');
  await page.click('#reset-look');
  await idle();
  await page.setInputFiles('#look-file', path.join(repo, 'looks', 'comic.xml'));
  await idle();
  assert.equal(await digest(), applied, 'the same picture as loading the file');
  await page.click('#undo');
  await idle();
  await page.click('#undo');
  await idle();
  assert.equal(await digest(), applied, 'undo goes back to the applied look');
  await page.click('#reset-look');
  await idle();
});

test('undo and redo step through values, presses and looks, each giving back its picture', async () => {
  await page.click('#reset-look');
  await idle();
  const pictures = [await digest()];
  const startAt = (await page.evaluate(() => window.quorvantStudio.history)).at;
  const typeValue = async (name, value) => {
    await page.fill(`[data-param="${name}"] input[type=number]`, value);
    await page.press(`[data-param="${name}"] input[type=number]`, 'Enter');
    await idle();
  };
  await typeValue('QuantLevels', '5');
  pictures.push(await digest());
  await page.click('button[data-param="BilatIterate"]');
  await idle();
  pictures.push(await digest());
  await typeValue('DoGSigma', '3');
  pictures.push(await digest());
  await page.setInputFiles('#look-file', path.join(repo, 'looks', 'comic.xml'));
  await idle();
  pictures.push(await digest());
  assert.equal(new Set(pictures).size, pictures.length, 'each step changed the picture');

  const keys = async (combo) => {
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    await page.keyboard.press(combo);
    await idle();
  };
  // Back to the start, by keys and by the button, with the picture of each moment.
  for (let k = pictures.length - 2; k >= 0; k -= 1) {
    if (k % 2) await keys('Control+z');
    else { await page.click('#undo'); await idle(); }
    assert.equal(await digest(), pictures[k], `undo to step ${k}`);
  }
  assert.equal(await parameter('QuantLevels'), '8');
  assert.equal(await page.textContent('#iterations'), 'Iterations: 0');
  assert.equal((await page.evaluate(() => window.quorvantStudio.history)).at, startAt);
  assert.match(await page.getAttribute('#undo', 'title'), /^Undo reset look/, 'the step before is named');
  // Forward again, through the look load.
  for (let k = 1; k < pictures.length; k += 1) {
    if (k % 2) await keys('Control+Shift+z');
    else { await page.click('#redo'); await idle(); }
    assert.equal(await digest(), pictures[k], `redo to step ${k}`);
  }
  assert.equal(await page.isDisabled('#redo'), true);
  assert.equal(await parameter('QuantLevels'), '6', 'the look is back');
  // A change after undoing drops the steps ahead.
  await keys('Control+z');
  await keys('Control+z');
  assert.equal(await digest(), pictures[2]);
  await typeValue('QuantLevels', '7');
  assert.equal(await page.isDisabled('#redo'), true);
  await keys('Control+z');
  assert.equal(await digest(), pictures[2], 'undo after the new change goes back to where it was made');
  await page.click('#reset-look');
  await idle();
});

test('values outside their range are refused with the range, in the page and by the server', async () => {
  const shown = await digest();
  for (const [name, value, message] of [
    ['QuantLevels', '0', /Lightness bands \(QuantLevels\) must be a whole number within 2 \.\. 20; 0 is outside it/],
    ['QuantLevels', '99', /Lightness bands \(QuantLevels\) must be a whole number within 2 \.\. 20; 99 is outside it/],
    ['DoGSigma', '-1', /Line width \(DoGSigma\) must be within 0 \.\. 10; -1 is outside it/],
  ]) {
    const box = `[data-param="${name}"] input[type=number]`;
    const before = await page.inputValue(box);
    await page.fill(box, value);
    await page.press(box, 'Enter');
    await idle();
    assert.match(await page.textContent('#message'), message);
    assert.equal(await page.inputValue(box), before, `${name} shows its value again`);
    assert.equal(await parameter(name), before);
    const res = await request(studio, { method: 'POST', pathname: `/api/set?name=${name}&value=${value}` });
    assert.equal(res.status, 400);
    assert.match(JSON.parse(res.body).error, new RegExp(`${name} must be within .* \\.\\. .*; ${value} is outside it`));
  }
  assert.equal(await digest(), shown, 'the picture stays');
  // The next success clears the message.
  await page.fill('[data-param="QuantLevels"] input[type=number]', '9');
  await page.press('[data-param="QuantLevels"] input[type=number]', 'Enter');
  await idle();
  assert.equal(await page.textContent('#message'), '');
  await page.click('[data-param="QuantLevels"] [data-reset]');
  await idle();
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
  const parts = [];
  for (const value of values) {
    await p.fill(`[data-param="${name}"] input[type=number]`, String(value));
    await p.press(`[data-param="${name}"] input[type=number]`, 'Enter');
    await p.evaluate(() => window.quorvantStudio.whenIdle());
    const latency = await p.evaluate(() => window.quorvantStudio.lastLatency);
    assert.equal(latency.name, name);
    totals.push(latency.totalMs);
    engine.push(latency.engineMs);
    parts.push(latency);
  }
  const part = (key) => median(parts.map((l) => l[key])).toFixed(0);
  const detail = `answer ${part('answerMs')}, transfer ${part('transferMs')}, decode ${part('decodeMs')}, draw ${part('drawMs')} ms`;
  return { total: median(totals), engine: median(engine), detail };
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
    `DoGSigma ${dog.total.toFixed(0)} ms (engine ${dog.engine.toFixed(0)} ms), median of 5; ${dog.detail}`);

  // The page shows and saves the photo's values; the view is computed with
  // them scaled to the copy, the picture `quorvant --scale-look` makes of it.
  assert.match(info, /the look scaled to it/);
  const state = await page.evaluate(() => window.quorvantStudio.state);
  assert.ok(state.photo.factor > 0.8 && state.photo.factor < 0.9, `scale ${state.photo.factor}`);
  assert.equal(await parameter('DoGSigma'), '1.8');
  assert.equal(await page.inputValue('[data-param="DoGSigma"] input[type=number]'), '1.8');
  const tunedLook = path.join(artifacts, 'large-tuned-look.xml');
  const tunedText = (await download('#save-look', tunedLook)).toString();
  assert.match(tunedText, /name="DoGSigma" type="float" value="1.8"/);
  assert.match(tunedText, /name="WarpSharpStrength" type="float" value="0.005"/);
  // The copy the view is computed on, in the folder of the first page's session.
  const folder = path.join(tmpdir, fs.readdirSync(tmpdir).find((n) => n.startsWith('quorvant-studio-')), 'page-0');
  const copy = fs.readdirSync(folder).find((n) => /^view-\d+\.(png|tif)$/.test(n));
  const viewCopy = path.join(artifacts, `large-view-copy${path.extname(copy)}`);
  fs.copyFileSync(path.join(folder, copy), viewCopy);
  const scaledBmp = path.join(artifacts, 'large-view-command.bmp');
  execFileSync(command, ['--look', tunedLook, '--scale-look=1920', '-o', scaledBmp, viewCopy], { stdio: 'pipe' });
  const fromCommand = readBmp(fs.readFileSync(scaledBmp));
  const compare = (shown) => {
    let differing = 0;
    let most = 0;
    for (let y = 0; y < shown.height; y += 1)
      for (let x = 0; x < shown.width; x += 1) {
        const a = shown.at(x, y);
        const b = fromCommand.at(x, y);
        const d = Math.max(...a.map((v, i) => Math.abs(v - b[i])));
        if (d) differing += 1;
        most = Math.max(most, d);
      }
    return { differing, most };
  };
  const live = await stageImage(studio, 'CopyOutProcess');
  assert.deepEqual([live.width, live.height], [fromCommand.width, fromCommand.height]);
  const liveDiff = compare(live);
  console.log(`# live scaled view against the command's picture: ${liveDiff.differing} pixels differ, by at most ${liveDiff.most}`);
  assert.ok(liveDiff.differing < live.width * live.height / 1000, 'the live view is the command\'s picture but for a few pixels');
  // Computed afresh from the look, the view is the command's picture exactly.
  await page.setInputFiles('#look-file', tunedLook);
  await idle();
  const fresh = compare(await stageImage(studio, 'CopyOutProcess'));
  assert.equal(fresh.differing, 0, 'the view equals the command\'s picture of the copy with the look scaled');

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

test('at 1:1 only the part on screen travels; what a pan brings into view follows', async () => {
  await page.click('#zoom-actual');
  await idle();
  await page.fill('[data-param="DoGSigma"] input[type=number]', '2.4');
  await page.press('[data-param="DoGSigma"] input[type=number]', 'Enter');
  await idle();
  const size = await page.evaluate(() => [window.quorvantStudio.state.photo.viewWidth, window.quorvantStudio.state.photo.viewHeight]);
  const first = await page.evaluate(() => window.quorvantStudio.freshRegion);
  const sent = await page.evaluate(() => window.quorvantStudio.lastLatency.bytes);
  assert.ok(first.w < size[0] && first.h < size[1], `a region (${JSON.stringify(first)}) of ${size}`);
  assert.equal(sent, first.w * first.h * 4, 'only its pixels were sent');
  const box = await page.$('#view').then((e) => e.boundingBox());
  // Away from the before/after line, which a drag would move instead.
  await page.mouse.move(box.x + box.width * 0.2, box.y + box.height * 0.3);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.2 + 300, box.y + box.height * 0.3 + 100, { steps: 5 });
  await page.mouse.up();
  await idle();
  const moved = await page.evaluate(() => window.quorvantStudio.freshRegion);
  assert.notDeepEqual(moved, first, 'the part that came into view was fetched');
  await page.click('#zoom-fit');
  await idle();
  assert.deepEqual(await page.evaluate(() => window.quorvantStudio.freshRegion), { x: 0, y: 0, w: size[0], h: size[1] });
  // Fitted into a smaller window, the picture travels at the size it is shown.
  await page.click('[data-param="DoGSigma"] [data-reset]');
  await idle();
  const held = await page.evaluate(() => window.quorvantStudio.held);
  const shownWidth = await page.$eval('#view', (e) => e.getBoundingClientRect().width);
  assert.ok(held.w <= Math.ceil(shownWidth) && held.scale < 1, `held ${JSON.stringify(held)} for ${shownWidth} px`);
  assert.equal(await page.evaluate(() => window.quorvantStudio.lastLatency.bytes), held.w * held.h * 4);
  // Back at 1:1 the part on screen comes at full size again.
  await page.keyboard.press('1');
  await idle();
  assert.equal((await page.evaluate(() => window.quorvantStudio.held)).scale, 1);
  await page.keyboard.press('f');
  await idle();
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

test('pictures travel as raw pixels, PNG, WebP or BMP; each measured on the sample and the 1080p view (benchmark)', async () => {
  const large = path.join(artifacts, 'coffee-1080p.png');
  const results = {};
  const pixels = {};
  for (const [label, photo] of [['sample 600x400', sample], ['1080p view 1633x919', large]]) {
    const own = await startStudio([photo]);
    try {
      for (const transport of ['raw', 'png', 'webp', 'bmp']) {
        const p = await launch(`${own.url}&transport=${transport}`);
        assert.equal(await p.evaluate(() => window.quorvantStudio.transport), transport);
        const values = transport === 'webp' ? [2.5, 3, 1.8] : [2.5, 1.5, 3, 2.2, 1.8];
        const dog = await measure(p, 'DoGSigma', values);
        const bytes = await p.evaluate(() => window.quorvantStudio.lastLatency.bytes);
        (results[label] ||= []).push({ transport, ms: dog.total });
        benchmark(`BENCHMARK studio transport ${transport} ${label}: DoGSigma change-to-picture ${dog.total.toFixed(0)} ms ` +
          `(engine ${dog.engine.toFixed(0)} ms; ${dog.detail}; ${(bytes / 1e6).toFixed(2)} MB), median of ${values.length}`);
        // Whatever the transport, the same pixels on the page.
        (pixels[label] ||= new Map()).set(await p.evaluate(() => window.quorvantStudio.pixelDigest()), transport);
        await p.context().close();
      }
    } finally {
      assert.equal(await own.stop(), 0);
    }
  }
  for (const [label, digests] of Object.entries(pixels)) assert.equal(digests.size, 1, `${label}: one picture (${[...digests.values()]})`);
  for (const [label, list] of Object.entries(results)) {
    const best = list.reduce((a, b) => (b.ms < a.ms ? b : a));
    benchmark(`BENCHMARK studio transport fastest for ${label}: ${best.transport} (${best.ms.toFixed(0)} ms; goal ` +
      `${label.startsWith('sample') ? 30 : 50} ms)`);
  }
});

test('stopping the studio removes its private folder', async () => {
  const code = await studio.stop();
  studio = null;
  assert.equal(code, 0);
  assert.deepEqual(fs.readdirSync(tmpdir).filter((n) => n.startsWith('quorvant-studio-')), []);
});
