// Measures the page of `matvisu view` on grids of 100, 1,024, 10,000 and
// 100,489 instances of four tetrahedra (rows of a row assembly instanced
// once per row, a STEP file written as text): how long `matvisu view`
// takes to write it, its size, how long
// headless chromium takes to open it until it answers, how long the page
// takes to answer a pick, and the page's JS heap; each against the
// 100-instance grid, measured in the same run. Prints a Markdown table.
//
//   node bench/view_page.mjs BUILD_DIR [INSTANCES...]   (e.g. build/default)
//
// Needs what the page's tests need: chromium, and the npm packages the
// build installs into BUILD_DIR/tests/view/npm.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const build = resolve(process.argv[2] ?? 'build/default');
const matvisu = join(build, 'tools/matvisu/matvisu');
const writeModel = join(build, 'tools/matvisu/matvisu-view-models');
const require = createRequire(join(build, 'tests/view/npm/node_modules/package.json'));
const puppeteer = require('puppeteer-core');
// The grids measured: the command line's after the build folder, if any.
const SIZES = process.argv.length > 3 ? process.argv.slice(3).map(Number) : [100, 1000, 10000, 100000];
const RUNS = 3;

const directory = mkdtempSync(join(tmpdir(), 'matvisu-view-bench-'));

function best(times) {
  return Math.min(...times);
}

function timeView(model, page) {
  const times = [];
  for (let run = 0; run < RUNS; ++run) {
    const start = process.hrtime.bigint();
    execFileSync(matvisu, ['view', model, '-o', page]);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return best(times);
}

// Opened until the page says it is ready, then one pick answered: the
// pointer events dispatched at the centre of one instance, timed inside the
// page, as the selection, the tree and the redraw happen in the handler.
async function timeOpenAndPick(browser, file, key) {
  const opens = [];
  const picks = [];
  let batches = 0;
  let heap = 0;
  for (let run = 0; run < RUNS; ++run) {
    const page = await browser.newPage();
    const start = process.hrtime.bigint();
    await page.goto(pathToFileURL(file).href);
    await page.waitForSelector('body[data-state="ready"]', { timeout: 300000 });
    opens.push(Number(process.hrtime.bigint() - start) / 1e6);
    const answer = await page.evaluate((wanted) => {
      const point = window.matvisuView.screenPointOf(wanted);
      const canvas = document.querySelector('#scene canvas');
      const event = (type) =>
        new PointerEvent(type, { clientX: point.x, clientY: point.y, bubbles: true, isPrimary: true });
      const begin = performance.now();
      canvas.dispatchEvent(event('pointerdown'));
      canvas.dispatchEvent(event('pointerup'));
      const took = performance.now() - begin;
      return { took, selected: document.querySelector('.row.selected')?.dataset.key };
    }, key);
    if (answer.selected !== key) throw new Error(`the pick selected ${answer.selected}, not ${key}`);
    picks.push(answer.took);
    batches = await page.evaluate(() => window.matvisuView.batchCount());
    heap = Math.max(heap, (await page.metrics()).JSHeapUsedSize);
    await page.close();
  }
  return { open: best(opens), pick: best(picks), batches, heap };
}

const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--use-angle=swiftshader', '--enable-unsafe-swiftshader'];
if (process.getuid?.() === 0) flags.push('--no-sandbox');
const browser = await puppeteer.launch({
  executablePath: process.env.MATVISU_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: flags,
  userDataDir: mkdtempSync(join(directory, 'profile-')),
  defaultViewport: { width: 1200, height: 800, deviceScaleFactor: 1 },
});
const rows = [];
try {
  for (const size of SIZES) {
    const model = join(directory, `grid-${size}.step`);
    execFileSync(writeModel, ['grid', model, String(size)]);
    const page = join(directory, `grid-${size}.html`);
    const write = timeView(model, page);
    const bytes = statSync(page).size;
    // The last box of the last row: the tree draws its line for the pick.
    const side = Math.ceil(Math.sqrt(size));
    const opened = await timeOpenAndPick(browser, page, `${side - 1}/${side - 1}`);
    rows.push({ size: side * side, write, bytes, ...opened });
  }
} finally {
  await browser.close();
  rmSync(directory, { recursive: true, force: true });
}

const [base] = rows;
const ratio = (value, baseline) => `${(value / baseline).toFixed(1)}\u00d7`;
console.log('| instances | `matvisu view` | page | opens in chromium | answers a pick | draw batches | JS heap |');
console.log('|---:|---:|---:|---:|---:|---:|---:|');
for (const row of rows)
  console.log(
    `| ${row.size} | ${row.write.toFixed(0)} ms (${ratio(row.write, base.write)}) ` +
      `| ${(row.bytes / 1e6).toFixed(2)} MB (${ratio(row.bytes, base.bytes)}) ` +
      `| ${row.open.toFixed(0)} ms (${ratio(row.open, base.open)}) ` +
      `| ${row.pick.toFixed(1)} ms (${ratio(row.pick, base.pick)}) | ${row.batches} ` +
      `| ${(row.heap / 1e6).toFixed(0)} MB |`,
  );
