// An animated page as one browser engine plays it: its animations paused at each frame's middle,
// the cells read from a screenshot are that frame's colours, the text copied is that frame's
// numbers, and find reaches that frame's numbers alone. The GIF's second frame changes only the
// lower block of rows and its third only the upper: the other block stays as it was.
// Usage: node check_animated.mjs QUORVEL --engine=chromium|firefox|webkit. Exit 77 (skipped) where
// the engine cannot be had, unless QUORVEL_REQUIRE_BROWSER=1.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { enginesOf, openOrSkip, reporter } from './browser.mjs';
import { gif } from './gif.mjs';
import { readPng } from './png.mjs';

const quorvel = path.resolve(process.argv[2]);
const [engine] = enginesOf(process.argv.slice(3));
const page = await openOrSkip(engine, { width: 600, height: 800, scale: 1 });
if (!page) process.exit(77);

const palette = [0x000000, 0xff0000, 0x00ff00, 0x0000ff];
const solid = (width, height, index) => new Array(width * height).fill(index);
// 4 x 40: blocks of 32 rows and 8. Delays 100, 200 and 300 ms.
const frames = [
  { width: 4, height: 40, indices: solid(4, 40, 1), delay: 10 },
  { top: 32, width: 4, height: 8, indices: solid(4, 8, 3), delay: 20 },
  { width: 4, height: 8, indices: solid(4, 8, 2), delay: 30 },
];
// Each frame's rows' indices as composed: nothing is disposed of.
const composed = [];
let canvas = new Array(40).fill(0);
for (const f of frames) {
  canvas = canvas.map((index, y) => (y >= (f.top ?? 0) && y < (f.top ?? 0) + f.height ? f.indices[0] : index));
  composed.push(canvas);
}
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-animated-'));
fs.writeFileSync(path.join(dir, 'anim.gif'), gif({ width: 4, height: 40, palette, frames }));
const run = spawnSync(quorvel, ['-q', 'anim.gif'], { cwd: dir, encoding: 'utf8' });
if (run.status !== 0) throw new Error(`quorvel anim.gif: ${run.stderr}`);
await page.goto(pathToFileURL(path.join(dir, 'anim.html')).href);

const { report, finish } = reporter();
const hex = (c) => `#${(c >>> 0).toString(16).padStart(6, '0')}`;
const starts = [0, 100, 300];
const delays = [100, 200, 300];
for (let f = 0; f < frames.length; f += 1) {
  const at = starts[f] + delays[f] / 2;
  const shown = await page.evaluate((ms) => {
    for (const animation of document.getAnimations()) {
      animation.pause();
      animation.currentTime = ms;
    }
    return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => {
      const q = document.querySelector('.q').getBoundingClientRect();
      getSelection().selectAllChildren(document.querySelector('.q'));
      const copied = getSelection().toString();
      getSelection().removeAllRanges();
      const found = [11, 12, 13].map((n) => {
        const hit = window.find(String(n).repeat(4));
        getSelection().removeAllRanges();
        return hit;
      });
      done({ left: q.left, top: q.top, width: q.width, height: q.height, copied, found, animations: document.getAnimations().length });
    })));
  }, at);
  const shot = readPng(await page.screenshot());
  const problems = [];
  if (shown.animations === 0) problems.push('no animations run');
  const cellHeight = shown.height / 40;
  for (const y of [2, 6, 20, 33, 38]) {
    const want = palette[composed[f][y]];
    // The most common colour across the middle of the row: the cells' fill, between the digits.
    const counts = new Map();
    const py = Math.round(shown.top + (y + 0.5) * cellHeight);
    for (let px = Math.round(shown.left + 1); px < shown.left + shown.width - 1; px += 1) {
      const c = shot.colourAt(px, py);
      counts.set(c, (counts.get(c) ?? 0) + 1);
    }
    const most = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0];
    const near = [16, 8, 0].every((s) => Math.abs(((most >> s) & 255) - ((want >> s) & 255)) <= 2);
    if (!near) problems.push(`row ${y} shows ${hex(most)}, not ${hex(want)}`);
  }
  const text = composed[f].map((index) => String(10 + index).repeat(4)).join('\n');
  if (shown.copied.trim() !== text) problems.push(`copied ${JSON.stringify(shown.copied.slice(0, 60))}...`);
  const wanted = [1, 2, 3].map((index) => composed[f].includes(index));
  if (shown.found.join() !== wanted.join()) problems.push(`find reaches ${shown.found.join()}, not ${wanted.join()}`);
  report(`${engine}: frame ${f + 1} at ${at} ms`, problems);
}
// Printed while the animation plays on past the first frame: the first frame, all red, and none
// of the later frames' blue or green. Read back by pdftoppm at 96 dots an inch.
const pdftoppm = (process.env.PATH || '').split(path.delimiter).some((d) => fs.existsSync(path.join(d, 'pdftoppm')));
if (!pdftoppm && process.env.QUORVEL_REQUIRE_BROWSER === '1') {
  report(`${engine}: printing`, ['no pdftoppm (poppler-utils) to read the printed page']);
} else if (pdftoppm) {
  await page.goto(pathToFileURL(path.join(dir, 'anim.html')).href);
  await new Promise((done) => setTimeout(done, 450));
  await page.pdf(path.join(dir, 'anim.pdf'));
  spawnSync('pdftoppm', ['-r', '96', '-png', '-singlefile', 'anim.pdf', 'printed'], { cwd: dir });
  const png = readPng(fs.readFileSync(path.join(dir, 'printed.png')));
  const counts = { red: 0, green: 0, blue: 0 };
  for (let y = 0; y < png.height; y += 1) {
    for (let x = 0; x < png.width; x += 1) {
      const c = png.colourAt(x, y);
      const [r, g, b] = [c >> 16, (c >> 8) & 255, c & 255];
      if (r > 200 && g < 60 && b < 60) counts.red += 1;
      if (r < 60 && g > 200 && b < 60) counts.green += 1;
      if (r < 60 && g < 60 && b > 200) counts.blue += 1;
    }
  }
  // 160 cells of 12 x 12 CSS pixels, most of each in its fill (all but its digits).
  const problems = [];
  if (counts.red < 0.6 * 160 * 144) problems.push(`${counts.red} red dots printed`);
  if (counts.green + counts.blue > 0) problems.push(`${counts.green} green and ${counts.blue} blue dots printed`);
  report(`${engine}: printing shows the first frame`, problems);
}
fs.rmSync(dir, { recursive: true, force: true });
await page.close();
finish();
