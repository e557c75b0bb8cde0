// The page of `matvisu view` in a real browser: headless chromium driven by
// puppeteer-core. What the page should show is read from matvisu's own
// reports (`show`, `bare`, `stack`), not from the page.
//
// Environment: MATVISU (the command), MATVISU_VIEW_MODELS (the program that
// writes the test's STEP files), MATVISU_VIEW_NODE_MODULES (puppeteer-core
// and pngjs, installed by the build), MATVISU_CHROMIUM (else chromium on
// PATH), MATVISU_VIEW_SCREENSHOTS (the folder to save the pictures
// docs/view.md shows in, when set). Exits 77, skipped, when chromium or the packages are
// missing.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { closeSync, existsSync, mkdtempSync, openSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';

const SKIPPED = 77;

function skip(why) {
  console.log(`skipped: ${why}`);
  process.exit(SKIPPED);
}

function findChromium() {
  if (process.env.MATVISU_CHROMIUM) return process.env.MATVISU_CHROMIUM;
  for (const directory of (process.env.PATH ?? '').split(delimiter))
    for (const name of ['chromium', 'chromium-browser'])
      if (existsSync(join(directory, name))) return join(directory, name);
  return null;
}

const chromium = findChromium();
if (!chromium) skip('no chromium (install Debian\'s chromium, or set MATVISU_CHROMIUM)');
const modules = process.env.MATVISU_VIEW_NODE_MODULES ?? '';
let puppeteer, PNG;
try {
  const require = createRequire(join(modules, 'package.json'));
  puppeteer = require('puppeteer-core');
  ({ PNG } = require('pngjs'));
} catch {
  skip(`puppeteer-core and pngjs are not installed in "${modules}" (the build runs npm ci)`);
}

const matvisu = process.env.MATVISU;
const writeModel = process.env.MATVISU_VIEW_MODELS;
const directory = mkdtempSync(join(tmpdir(), 'matvisu-view-'));
const BACKGROUNDS = ['#f4f4f0', '#d8dce4'];
const BARE_GREY = '#9e9e9e';
const TOLERANCE = 2; // per channel: the page's colours go through sRGB and back
const EDGE_COLOUR = '#202020';
const MARGIN = 0.05; // of the canvas, that a view leaves free on each side at least

function run(...args) {
  return execFileSync(matvisu, args, { encoding: 'utf8' });
}

function stepModel(kind) {
  const file = join(directory, `${kind}.step`);
  if (!existsSync(file)) execFileSync(writeModel, [kind, file]);
  return file;
}

function pageOf(model) {
  const file = `${model}.html`;
  run('view', model, '-o', file);
  return file;
}

// What `show` decides, by path.
function shownOf(model) {
  const report = JSON.parse(run('show', model, '--format', 'json'));
  return new Map(report.occurrences.map((occurrence) => [occurrence.path, occurrence]));
}

let browser;

before(async () => {
  const flags = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader',
    '--window-size=1200,800',
  ];
  if (process.getuid?.() === 0) flags.push('--no-sandbox');
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: flags,
    userDataDir: mkdtempSync(join(directory, 'profile-')),
    defaultViewport: { width: 1200, height: 800, deviceScaleFactor: 1 },
  });
});

after(async () => {
  await browser?.close();
  rmSync(directory, { recursive: true, force: true });
});

// A page opened from disk, with everything it did that it must not:
// console errors, requests other than data:, blob: and file:, dialogs.
async function open(file) {
  const page = await browser.newPage();
  const trouble = [];
  page.on('console', (message) => {
    if (message.type() === 'error') trouble.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => trouble.push(`page error: ${error.message}`));
  page.on('dialog', async (dialog) => {
    trouble.push(`dialog: ${dialog.message()}`);
    await dialog.dismiss();
  });
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (/^(data|blob|file):/.test(request.url())) return request.continue();
    trouble.push(`request: ${request.url()}`);
    return request.abort();
  });
  await page.goto(pathToFileURL(file).href);
  await page.waitForSelector('body[data-state]');
  assert.equal(await page.$eval('body', (body) => body.dataset.state), 'ready');
  return { page, trouble };
}

async function close({ page, trouble }) {
  await page.close();
  assert.deepEqual(trouble, []);
}

async function dataOf(page) {
  return page.$eval('#matvisu-data', (element) => JSON.parse(element.textContent).occurrences);
}

async function keyOf(page, path) {
  const occurrence = (await dataOf(page)).find((candidate) => candidate.path === path);
  assert.ok(occurrence, `no occurrence ${path} in the page`);
  return occurrence.key;
}

function rgbOf(hex) {
  return [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
}

function near(one, other) {
  return one.every((channel, at) => Math.abs(channel - other[at]) <= TOLERANCE);
}

// The canvas as the screen shows it, pixel by pixel.
async function canvasPixels(page) {
  const canvas = await page.$('#scene canvas');
  return PNG.sync.read(await canvas.screenshot());
}

function pixelAt(png, x, y) {
  const at = (png.width * Math.round(y) + Math.round(x)) * 4;
  return [png.data[at], png.data[at + 1], png.data[at + 2]];
}

// Colour counts, to the tolerance of the expected colours they are near;
// the colours near none of them under "other".
function colourCounts(png, expected) {
  const counts = new Map();
  for (let at = 0; at < png.data.length; at += 4) {
    const pixel = [png.data[at], png.data[at + 1], png.data[at + 2]];
    const match = expected.find((hex) => near(pixel, rgbOf(hex)));
    const name = match ?? `other rgb(${pixel.join(',')})`;
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  return counts;
}

// Client coordinates of an occurrence drawn, relative to the canvas, where
// a pick maps back to it.
async function pointOf(page, key) {
  return page.evaluate((wanted) => window.matvisuView.screenPointOf(wanted), key);
}

async function canvasOrigin(page) {
  return page.$eval('#scene canvas', (canvas) => {
    const rect = canvas.getBoundingClientRect();
    return { left: rect.left, top: rect.top };
  });
}

async function selectedKey(page) {
  return page.$eval('.row.selected', (row) => row.dataset.key);
}

async function accountText(page) {
  return page.$eval('#stack', (element) => element.textContent);
}

// Clicks the line of `key`, opening the lines above it as a person would.
async function clickRow(page, key) {
  const steps = key.split('/');
  for (let depth = 0; depth < steps.length; ++depth) {
    const above = steps.slice(0, depth).join('/');
    const toggle = await page.$(`.row[data-key="${above}"] .toggle`);
    if ((await toggle.evaluate((element) => element.textContent)) === '\u25b8') await toggle.click();
  }
  // Its swatch: a long name's middle may be past the panel's side.
  const row = await page.$(`.row[data-key="${key}"] .swatch`);
  await row.evaluate((element) => element.scrollIntoView());
  await row.click();
}

// The page's toggles, as a person sets them: `flat` draws each part in its
// decided colour exactly, unlit.
async function setToggles(page, wanted) {
  for (const [id, on] of Object.entries(wanted))
    if ((await page.$eval(`#${id}`, (box) => box.checked)) !== on) await page.click(`#${id}`);
}

// The smallest rectangle holding every pixel that is not background.
function drawnBounds(png) {
  const bounds = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
  for (let y = 0; y < png.height; ++y)
    for (let x = 0; x < png.width; ++x) {
      if (BACKGROUNDS.some((hex) => near(pixelAt(png, x, y), rgbOf(hex)))) continue;
      Object.assign(bounds, {
        left: Math.min(bounds.left, x),
        top: Math.min(bounds.top, y),
        right: Math.max(bounds.right, x),
        bottom: Math.max(bounds.bottom, y),
      });
    }
  return bounds;
}

// The mean pixel of each colour of `colours` ({ name: '#rrggbb' }); null
// for one not drawn.
function centresOf(png, colours) {
  const wanted = Object.entries(colours).map(([name, hex]) => ({ name, rgb: rgbOf(hex), x: 0, y: 0, count: 0 }));
  for (let y = 0; y < png.height; ++y)
    for (let x = 0; x < png.width; ++x) {
      const pixel = pixelAt(png, x, y);
      const match = wanted.find((colour) => near(pixel, colour.rgb));
      if (match) Object.assign(match, { x: match.x + x, y: match.y + y, count: match.count + 1 });
    }
  return Object.fromEntries(
    wanted.map(({ name, x, y, count }) => [name, count ? { x: x / count, y: y / count } : null]),
  );
}

function brightness([red, green, blue]) {
  return 0.2126 * red + 0.7152 * green + 0.0722 * blue;
}

async function keptRows(page) {
  return page.$$eval('.row:not(.context)', (rows) => rows.map((row) => row.dataset.key));
}

async function typeSearch(page, text) {
  await page.$eval('#search', (box) => {
    box.value = '';
  });
  await page.type('#search', text);
}

describe('the page of a STEP assembly', () => {
  // Unlit, the canvas holds the decided colours and the background and
  // nothing else; with edges, their colour too; lit, the faces of one part
  // differ in brightness by their orientation.
  test('draws lit with edges, and exactly the decided colours unlit', async () => {
    for (const kind of ['trolley', 'workshop']) {
      const model = stepModel(kind);
      const shown = shownOf(model);
      const decided = new Set();
      for (const occurrence of shown.values())
        if (!occurrence.hidden) decided.add(occurrence.shown?.colour ?? BARE_GREY);
      const opened = await open(pageOf(model));
      const { page } = opened;
      const swatches = await page.$$eval('.row', (rows) =>
        rows.map((row) => [row.dataset.key, row.querySelector('.swatch').style.backgroundColor]));
      const occurrences = await dataOf(page);
      for (const [key, swatch] of swatches) {
        const colour = shown.get(occurrences.find((occurrence) => occurrence.key === key).path).shown?.colour;
        assert.equal(swatch, colour ? `rgb(${rgbOf(colour).join(', ')})` : '', `${kind}: the swatch of ${key}`);
      }
      // Edges are drawn from the start.
      await setToggles(page, { flat: true });
      const edges = colourCounts(await canvasPixels(page), [EDGE_COLOUR]).get(EDGE_COLOUR) ?? 0;
      assert.ok(edges > 200, `${kind}: ${edges} pixels of edges`);
      await setToggles(page, { edges: false });
      const flat = await canvasPixels(page);
      const counts = colourCounts(flat, [...decided, ...BACKGROUNDS]);
      const others = [...counts.keys()].filter((name) => name.startsWith('other'));
      assert.deepEqual(others, [], `${kind}: colours that are not decided ones`);
      const drawn = [...decided].filter((colour) => counts.get(colour) > 0);
      assert.ok(drawn.length >= 3, `${kind}: only ${drawn.join(', ')} drawn`);
      // The crate, a box without colour, shows three faces in the first view.
      await setToggles(page, { flat: false });
      const lit = await canvasPixels(page);
      const levels = [];
      for (let y = 0; y < flat.height; ++y)
        for (let x = 0; x < flat.width; ++x)
          if (near(pixelAt(flat, x, y), rgbOf(BARE_GREY))) levels.push(brightness(pixelAt(lit, x, y)));
      levels.sort((one, other) => one - other);
      assert.ok(levels.length > 500, `${kind}: the crate is not drawn`);
      const spread = levels[Math.floor(levels.length * 0.9)] - levels[Math.floor(levels.length * 0.1)];
      assert.ok(spread > 25, `${kind}: the crate's faces differ by ${spread} in brightness`);
      await close(opened);
    }
  });

  test('frames the whole model with a margin in each view', async () => {
    const opened = await open(pageOf(stepModel('trolley')));
    const { page } = opened;
    await setToggles(page, { flat: true, edges: false });
    for (const view of ['start', 'iso', 'front', 'back', 'top', 'bottom', 'left', 'right']) {
      if (view !== 'start') await page.click(`#view-${view}`);
      const png = await canvasPixels(page);
      const bounds = drawnBounds(png);
      const [width, height] = [png.width, png.height];
      const where = `${view}: drawn in ${JSON.stringify(bounds)}`;
      assert.ok(bounds.left >= MARGIN * width && bounds.right <= (1 - MARGIN) * width, where);
      assert.ok(bounds.top >= MARGIN * height && bounds.bottom <= (1 - MARGIN) * height, where);
      // Framed, not lost in the middle.
      const filled = Math.max((bounds.right - bounds.left) / width, (bounds.bottom - bounds.top) / height);
      assert.ok(filled > 0.5, `${view}: the model fills ${filled} of the canvas`);
    }
    await close(opened);
  });

  // Where each axis of the model points on the canvas in each view, as a
  // drawing shows it: the axes model's boxes along x, y and z from the one
  // at the origin, found by their colours. Null: towards or away from the
  // eye.
  const AXES = { origin: '#202080', x: '#b22222', y: '#2e8b57', z: '#e0b000' };
  const pointing = [
    ['front', 'right', null, 'up'],
    ['back', 'left', null, 'up'],
    ['top', 'right', 'up', null],
    ['bottom', 'right', 'down', null],
    ['left', null, 'left', 'up'],
    ['right', null, 'right', 'up'],
  ];
  test('turns each view the way its name says, up where it should be', async () => {
    const opened = await open(pageOf(stepModel('axes')));
    const { page } = opened;
    await setToggles(page, { flat: true, edges: false });
    for (const [view, ...axes] of pointing) {
      await page.click(`#view-${view}`);
      const centres = centresOf(await canvasPixels(page), AXES);
      ['x', 'y', 'z'].forEach((axis, at) => {
        if (!axes[at]) return;
        assert.ok(centres.origin && centres[axis], `${view}: the boxes drawn: ${JSON.stringify(centres)}`);
        const [dx, dy] = [centres[axis].x - centres.origin.x, centres[axis].y - centres.origin.y];
        const seen = Math.abs(dx) > Math.abs(dy) ? (dx > 0 ? 'right' : 'left') : dy > 0 ? 'down' : 'up';
        assert.equal(seen, axes[at], `${view}: the model's ${axis} points ${seen}`);
      });
    }
    await close(opened);
  });

  test('leaves hidden occurrences out of the drawing and keeps them in the tree', async () => {
    const model = stepModel('workshop');
    const shown = shownOf(model);
    const [lampPath] = [...shown.keys()].filter((path) => shown.get(path).hidden);
    assert.ok(lampPath, 'the workshop has a hidden lamp');
    const opened = await open(pageOf(model));
    const key = await keyOf(opened.page, lampPath);
    assert.ok(await opened.page.$(`.row[data-key="${key}"]`), 'the hidden lamp has its line');
    assert.equal(await pointOf(opened.page, key), null, 'the hidden lamp is drawn');
    await setToggles(opened.page, { flat: true });
    const counts = colourCounts(await canvasPixels(opened.page), ['#ffff00']);
    assert.equal(counts.get('#ffff00') ?? 0, 0, 'the hidden lamp\'s yellow is drawn');
    await close(opened);
  });

  // A pick at an occurrence's drawn centre selects its line, open in the
  // tree, and shows what `stack` prints of it; parts used twice in two
  // colours, and a face that is an object of its own, are told apart.
  const picks = [
    ['trolley', 'front axle/left wheel'],
    ['trolley', 'rear axle/left wheel'],
    ['trolley', 'deck/face 3'],
    // The deck's faces other than face 3 are its rest, an object of its own.
    ['trolley', 'deck/other faces'],
    ['workshop', 'left leg'],
    ['workshop', 'Right Leg'],
    ['workshop', 'vice/screw'],
  ];
  test('selects the occurrence clicked in 3D', async () => {
    for (const [kind, path] of picks) {
      const model = stepModel(kind);
      const opened = await open(pageOf(model));
      const key = await keyOf(opened.page, path);
      const point = await pointOf(opened.page, key);
      assert.ok(point, `${kind} ${path}: not drawn`);
      await opened.page.mouse.click(point.x, point.y);
      assert.equal(await selectedKey(opened.page), key, `${kind} ${path}`);
      assert.equal(await accountText(opened.page), run('stack', model, path), `${kind} ${path}`);
      await close(opened);
    }
  });

  test('highlights the parts of a line clicked, the rest dimmed', async () => {
    const model = stepModel('trolley');
    const shown = shownOf(model);
    const opened = await open(pageOf(model));
    const { page } = opened;
    await setToggles(page, { flat: true, edges: false });
    await clickRow(page, await keyOf(page, 'rear axle'));
    // Fitting the whole assembly again keeps the highlight.
    await page.click('#fit');
    const origin = await canvasOrigin(page);
    const colourAt = async (pixels, path) => {
      const point = await pointOf(page, await keyOf(page, path));
      return pixelAt(pixels, point.x - origin.left, point.y - origin.top);
    };
    const dimmed = await canvasPixels(page);
    for (const path of ['rear axle/left wheel', 'rear axle/right wheel'])
      assert.ok(near(await colourAt(dimmed, path), rgbOf(shown.get(path).shown.colour)), `${path} is not lit`);
    for (const path of ['deck/other faces', 'handle'])
      assert.ok(!near(await colourAt(dimmed, path), rgbOf(shown.get(path).shown.colour)), `${path} is not dimmed`);
    // X-ray: the rest is seen through, lighter than dimmed; the wheels stay.
    await setToggles(page, { xray: true });
    const seenThrough = await canvasPixels(page);
    for (const path of ['rear axle/left wheel', 'rear axle/right wheel'])
      assert.ok(near(await colourAt(seenThrough, path), rgbOf(shown.get(path).shown.colour)), `${path} in x-ray`);
    const handle = [await colourAt(dimmed, 'handle'), await colourAt(seenThrough, 'handle')].map(brightness);
    assert.ok(handle[1] > handle[0] + 40, `the handle in x-ray: ${handle[1]}, dimmed: ${handle[0]}`);
    await close(opened);
  });

  test('filters the tree by name or material, and to what shows no material', async () => {
    const model = stepModel('workshop');
    const shown = shownOf(model);
    const bare = new Set(JSON.parse(run('bare', model, '--format', 'json')).no_material);
    const opened = await open(pageOf(model));
    const { page } = opened;
    const occurrences = await dataOf(page);
    const keysWhere = (keep) =>
      occurrences.filter((occurrence) => keep(occurrence.path, shown.get(occurrence.path))).map((o) => o.key);
    // Names are found whatever the case of the name or of the words.
    const cases = [
      ['leg', (path, occurrence) => /leg/i.test(occurrence.name)],
      ['#b22222', (path, occurrence) => occurrence.shown?.material === '#b22222'],
      ['JAW', (path, occurrence) => /jaw/i.test(occurrence.name)],
      ['right LEG', (path, occurrence) => occurrence.name === 'Right Leg'],
    ];
    assert.ok(occurrences.some((occurrence) => occurrence.name === 'Right Leg'), 'a name in capitals');
    for (const [words, keep] of cases) {
      await typeSearch(page, words);
      assert.deepEqual(await keptRows(page), keysWhere(keep), `search "${words}"`);
    }
    await typeSearch(page, '');
    await page.click('#bare');
    assert.deepEqual(await keptRows(page), keysWhere((path) => bare.has(path)), 'bare toggle');
    assert.ok(bare.size > 0, 'the workshop has bare occurrences');
    // In 3D the bare ones keep their grey and the others are dimmed.
    await setToggles(page, { flat: true, edges: false });
    const origin = await canvasOrigin(page);
    const pixels = await canvasPixels(page);
    for (const path of ['vice/screw', 'crate', 'top', 'vice/jaw']) {
      const point = await pointOf(page, await keyOf(page, path));
      const lit = near(pixelAt(pixels, point.x - origin.left, point.y - origin.top),
        rgbOf(shown.get(path).shown?.colour ?? BARE_GREY));
      assert.equal(lit, bare.has(path), `${path} lit: ${lit}`);
    }
    await close(opened);
  });
});

describe('the page of an edited STEP stream', () => {
  // Read from standard input, the shapes are drawn too; each account names
  // the edit that changed it.
  test('draws the edited colours and says which edit made them', async () => {
    const model = stepModel('trolley');
    const edits = join(directory, 'edits.txt');
    const wheel = 'rear axle/right wheel';
    // The core's edit changes the tree below the root, the crate's colour alone.
    writeFileSync(edits, `core crate "#b8860b"\ncover "${wheel}" "#2e8b57"\n`);
    const file = join(directory, 'edited.html');
    // Standard input a file, as a shell's redirection makes it.
    const input = openSync(model, 'r');
    execFileSync(matvisu, ['view', '-', '--edits', edits, '-o', file], { stdio: [input, 'pipe', 'pipe'] });
    closeSync(input);
    const opened = await open(file);
    const { page } = opened;
    await setToggles(page, { flat: true, edges: false });
    const point = await pointOf(page, await keyOf(page, wheel));
    const origin = await canvasOrigin(page);
    const colour = pixelAt(await canvasPixels(page), point.x - origin.left, point.y - origin.top);
    assert.ok(near(colour, rgbOf('#2e8b57')), `the edited wheel is rgb(${colour})`);
    await page.mouse.click(point.x, point.y);
    assert.equal(await page.$eval('#edit', (line) => line.textContent), `last edited by line 2: cover "${wheel}" "#2e8b57"`);
    assert.ok((await accountText(page)).includes('#2e8b57 (\u25c6 covering'), await accountText(page));
    await clickRow(page, await keyOf(page, 'crate'));
    assert.equal(await page.$eval('#edit', (line) => line.textContent), 'last edited by line 1: core crate "#b8860b"');
    await clickRow(page, await keyOf(page, 'rear axle/left wheel'));
    assert.equal(await page.$('#edit'), null, 'an occurrence whose colour no edit changed names an edit');
    await close(opened);
  });
});

describe('a part of thousands of faces', () => {
  test('is one line of the tree, as show folds it, until a face of it is picked', async () => {
    const model = stepModel('tiles');
    const opened = await open(pageOf(model));
    const { page } = opened;
    const occurrences = await dataOf(page);
    const part = occurrences.findIndex((occurrence) => occurrence.path === 'tiles');
    const pieces = occurrences.filter((occurrence) => occurrence.parent === part);
    assert.ok(pieces.length >= 800, `${pieces.length} pieces`);
    const rows = () => page.$$eval('.row', (drawn) => drawn.map((row) => row.dataset.key));
    assert.deepEqual(await rows(), [occurrences[0].key, occurrences[part].key]);
    const line = `.row[data-key="${occurrences[part].key}"]`;
    const why = await page.$eval(`${line} .why`, (element) => element.textContent);
    const shownLine = run('show', model).split('\n').find((text) => /\btiles\b/.test(text) && text.includes(' on '));
    assert.ok(why.includes('on 100 faces') && shownLine.trimEnd().endsWith(why), `"${why}", show: "${shownLine}"`);
    // Its MATERIAL as show's ("#8c9399 +4"), and a swatch per material on
    // its pieces, the most used first, as show lists them.
    const material = await page.$eval(`${line} .material`, (element) => element.textContent);
    const shownMaterial = shownLine.trimEnd().slice(0, -why.length).trimEnd().split(/\s{2,}/).pop();
    assert.match(material, /^#[0-9a-f]{6} \+4$/);
    assert.equal(material, shownMaterial);
    const swatches = await page.$$eval(`${line} .swatch.piece`, (drawn) => drawn.map((swatch) => swatch.style.backgroundColor));
    const listed = [...why.matchAll(/(#[0-9a-f]{6}) on /g)].map(([, colour]) => `rgb(${rgbOf(colour).join(', ')})`);
    assert.equal(listed.length, 5);
    assert.deepEqual(swatches, listed);
    const face = pieces.find((occurrence) => occurrence.kind === 'face');
    const point = await pointOf(page, face.key);
    await page.mouse.click(point.x, point.y);
    assert.equal(await selectedKey(page), face.key);
    assert.ok((await rows()).length <= 2 + 500, 'the pieces are drawn past the first chunk');
    await close(opened);
  });
});

describe('the page of a JSON model', () => {
  const LONG_NAME = 'SPARE_HUB_WHOSE_NAME_HAS_NO_SPACE_TO_BREAK_AT_'.repeat(6);
  test('has the tree and the accounts, without 3D', async () => {
    const model = join(directory, 'scooter.json');
    writeFileSync(model, JSON.stringify({
      root: 'scooter',
      materials: { aluminium: '#c8ccd0', 'red paint': '#c0392b' },
      references: {
        scooter: { instances: { deck: 'deck', 'front wheel': 'wheel', 'rear wheel': 'wheel', [LONG_NAME]: 'hub' } },
        deck: { core: 'aluminium' },
        wheel: { instances: { hub: 'hub' } },
        hub: {},
      },
      coverings: [{ path: 'front wheel', material: 'red paint' }],
    }));
    const opened = await open(pageOf(model));
    const { page } = opened;
    assert.equal(await page.$('#scene canvas'), null);
    assert.equal(await page.$eval('#no-shapes', (element) => element.hidden), false);
    for (const path of ['front wheel/hub', 'rear wheel/hub', LONG_NAME]) {
      await clickRow(page, await keyOf(page, path));
      assert.equal(await accountText(page), run('stack', model, path));
    }
    // The long name wraps in the account rather than running off its side.
    assert.equal(await page.$eval('#account h3', (heading) => heading.textContent), LONG_NAME);
    const { scroll, client } = await page.$eval('#account', (panel) => ({
      scroll: panel.scrollWidth,
      client: panel.clientWidth,
    }));
    assert.ok(scroll <= client, `the account is ${scroll} pixels wide in ${client}`);
    await close(opened);
  });
});

describe('names that are markup', () => {
  const hostile = [
    '<img src=x onerror=alert(1)>',
    '</script><script>window.injected = 1</script>',
    '"quoted" & \'single\' <!-- comment',
  ];
  test('show as written and run nothing, in a JSON model and in a STEP file', async () => {
    const json = join(directory, 'markup.json');
    writeFileSync(json, JSON.stringify({
      root: hostile[1],
      materials: { '<b>bold</b></style>': '#336699' },
      references: {
        [hostile[1]]: { instances: { [hostile[0]]: 'part', [hostile[2]]: 'part' } },
        part: { core: '<b>bold</b></style>' },
      },
    }));
    for (const model of [json, stepModel('markup')]) {
      const opened = await open(pageOf(model));
      const { page } = opened;
      const names = await page.$$eval('.row .name', (rows) => rows.map((row) => row.textContent));
      for (const name of hostile) assert.ok(names.includes(name), `${model}: "${name}" not shown as written`);
      const materials = await page.$$eval('.row .material', (rows) => rows.map((row) => row.textContent));
      if (model === json) assert.ok(materials.includes('<b>bold</b></style>'), 'the material is not shown as written');
      assert.equal(await page.evaluate(() => window.injected), undefined);
      assert.equal(await page.$('img'), null, 'a name became an element');
      await clickRow(page, await keyOf(page, hostile[0]));
      assert.equal(await accountText(page), run('stack', model, hostile[0]));
      await close(opened);
    }
  });
});

// The pictures docs/view.md shows, with MATVISU_VIEW_SCREENSHOTS=docs:
// view.png (the README's too), view-rack.png and view-tiles.png.
describe('the pictures of the page', { skip: !process.env.MATVISU_VIEW_SCREENSHOTS }, () => {
  const pictures = [
    ['view.png', 'trolley', 'rear axle/left wheel', {}],
    ['view-rack.png', 'rack', 'upper shelf/right bin/lid', { xray: true }],
    ['view-tiles.png', 'tiles', null, {}],
  ];
  test('are taken with an occurrence picked', async () => {
    for (const [name, kind, path, toggles] of pictures) {
      const opened = await open(pageOf(stepModel(kind)));
      const { page } = opened;
      await setToggles(page, toggles);
      const occurrences = await dataOf(page);
      const picked = path ?? occurrences.find((occurrence) => occurrence.kind === 'face').path;
      const point = await pointOf(page, await keyOf(page, picked));
      await page.mouse.click(point.x, point.y);
      await page.screenshot({ path: join(process.env.MATVISU_VIEW_SCREENSHOTS, name) });
      await close(opened);
    }
  });
});
