// The styled page (the option command line's default markup) as headless Chromium shows it: each
// number's digits in its pixel's colour (read from the screenshot, cell by cell), or under --fill
// its cell in that colour and its digits in the contrasting shade; every line the same width; the
// picture's aspect; the background; the text as it is copied and found; and --fit-window at two window
// sizes; and printing. Usage: node check_styled.mjs QUORVEL. Exit 77 (skipped) where no browser can be had,
// unless QUORVEL_REQUIRE_BROWSER=1.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { bmp, rgb } from './bmp.mjs';
import { launchOrSkip, reporter } from './browser.mjs';

const quorvel = path.resolve(process.argv[2]);
const browser = await launchOrSkip();

// The shade --fill draws digits in, as the manual gives the rule: toward the background where
// its luminance differs from the cell's by 56 or more, else toward black or white, whichever is
// farther; as far as makes the luminances differ by 56, and at least 77/256 of the way.
function luminance(c) {
  return Math.floor((2126 * ((c >> 16) & 255) + 7152 * ((c >> 8) & 255) + 722 * (c & 255) + 5000) / 10000);
}
function shade(colour, background) {
  const lum = luminance(colour);
  let target = background;
  let distance = Math.abs(luminance(background) - lum);
  if (distance < 56) {
    target = lum < 128 ? 0xffffff : 0;
    distance = lum < 128 ? 255 - lum : lum;
  }
  const mix = Math.min(256, Math.max(77, distance > 0 ? Math.floor((56 * 256) / distance) : 256));
  let out = 0;
  for (const shift of [0, 8, 16]) {
    const from = (colour >> shift) & 255;
    const to = (target >> shift) & 255;
    out |= Math.floor((from * (256 - mix) + to * mix + 128) / 256) << shift;
  }
  return out;
}

const palette = [0x3366cc, 0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0x3366cc, 0x101010, 0xfefefe];
const pictures = {
  colourTable: { bits: 8, palette, rows: [[0, 0, 1, 5, 5, 0], [2, 3, 4, 6, 7, 7], [7, 0, 0, 0, 1, 2]] },
  // The fourth bytes are set: the page must still show the low 24 bits.
  fourthByte32: { bits: 32, rows: [[0xff000000, 0x80ff0000, 0x0100ff00, 0xffffffff], [0x7f0000ff, 0xff0000ff, 0x00abcdef, 0xfe123456]] },
  // Fitted to 2 numbers a line: two boxes of 2 x 2, each its mean colour, rounded half up.
  fitted24: {
    bits: 24,
    rows: [[0x000000, 0x0000ff, 0xff0000, 0xff0000], [0x000002, 0x000005, 0x00ff00, 0x00ff01]],
    words: ['--width=2'],
    shows: [[0x000042, 0x808000]],
  },
  // 40 rows: more than one block of rows.
  tall24: {
    bits: 24,
    rows: Array.from({ length: 40 }, (_, y) => Array.from({ length: 3 }, (_, x) => ((y * 6) << 16) | ((x * 90) << 8) | (255 - y * 6))),
  },
};
const styles = [
  { words: [], background: 0x000000, offset: 10 },
  { words: ['--no-widening'], background: 0x000000, offset: 0 },
  { words: ['--background=white'], background: 0xffffff, offset: 10 },
  { words: ['--fill', '--background=#336699'], background: 0x336699, offset: 10, fill: true },
  { words: ['--fill', '--no-widening'], background: 0x000000, offset: 0, fill: true },
];

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-styled-'));
// Three device pixels a CSS pixel: a digit's strokes then have pixels wholly inside them.
const context = await browser.newContext({ viewport: { width: 900, height: 700 }, deviceScaleFactor: 3 });
const page = await context.newPage();
const scratch = await context.newPage();
// Screenshots and printed pages are read back in a page of their own, drawn into a canvas.
await scratch.evaluate(() => {
  window.canvasOf = async (png) => {
    const image = new Image();
    image.src = `data:image/png;base64,${png}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const g = canvas.getContext('2d');
    g.drawImage(image, 0, 0);
    return g;
  };
});
const { report, finish } = reporter();

// What the page shows: the blocks, their lines (each line's width as laid out), the text as it
// is copied, the background, and where the picture is.
async function layout() {
  return page.evaluate(() => {
    const q = document.querySelector('.q');
    const lines = [];
    for (const block of q.children) {
      const text = block.firstChild;
      const box = block.getBoundingClientRect();
      const rows = text.data.split('\n');
      let at = 0;
      rows.forEach((row, i) => {
        const range = document.createRange();
        range.setStart(text, at);
        range.setEnd(text, at + row.length);
        const rect = range.getBoundingClientRect();
        lines.push({ text: row, width: rect.width, left: box.left, right: box.right,
          top: box.top + (i * box.height) / rows.length, height: box.height / rows.length });
        at += row.length + 1;
      });
    }
    getSelection().selectAllChildren(q);
    const copied = getSelection().toString();
    getSelection().removeAllRanges();
    const rect = q.getBoundingClientRect();
    const html = document.documentElement;
    return { lines, copied, width: rect.width, height: rect.height,
      background: getComputedStyle(document.body).backgroundColor,
      scrollWidth: html.scrollWidth, clientWidth: html.clientWidth };
  });
}

// For each cell (in CSS pixels), from the screenshot: the colour seen most, and the colour
// farthest from `reference(i)`, over the cell less a device pixel at each edge.
async function cellColours(shot, cells, references) {
  return scratch.evaluate(async ({ png, cells, references, scale }) => {
    const g = await window.canvasOf(png);
    return cells.map((cell, i) => {
      const x0 = Math.ceil(cell.x * scale) + 1;
      const y0 = Math.ceil(cell.y * scale) + 1;
      const x1 = Math.floor((cell.x + cell.w) * scale) - 1;
      const y1 = Math.floor((cell.y + cell.h) * scale) - 1;
      const data = g.getImageData(x0, y0, x1 - x0, y1 - y0).data;
      const ref = references[i];
      const counts = new Map();
      let far = 0;
      let farthest = -1;
      for (let p = 0; p < data.length; p += 4) {
        const c = (data[p] << 16) | (data[p + 1] << 8) | data[p + 2];
        counts.set(c, (counts.get(c) || 0) + 1);
        const d = Math.abs(data[p] - ((ref >> 16) & 255)) + Math.abs(data[p + 1] - ((ref >> 8) & 255)) + Math.abs(data[p + 2] - (ref & 255));
        if (d > farthest) {
          farthest = d;
          far = c;
        }
      }
      const most = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0];
      return { most, far };
    });
  }, { png: shot.toString('base64'), cells, references, scale: 3 });
}

const near = (a, b) => [16, 8, 0].every((s) => Math.abs(((a >> s) & 255) - ((b >> s) & 255)) <= 2);
const hex = (c) => `#${(c >>> 0).toString(16).padStart(6, '0')}`;

for (const [name, picture] of Object.entries(pictures)) {
  fs.writeFileSync(path.join(dir, `${name}.bmp`), bmp(picture));
  for (const style of styles) {
    const words = [...(picture.words || []), ...style.words];
    const label = `${name} ${words.join(' ') || '(defaults)'}`;
    execFileSync(quorvel, ['-q', ...words, `${name}.bmp`], { cwd: dir, stdio: ['ignore', 'ignore', 'inherit'] });
    await page.goto(pathToFileURL(path.join(dir, `${name}.html`)).href);
    const shown = await layout();
    const problems = [];
    const values = picture.shows || picture.rows;
    const colourOf = (v) => (picture.palette && !picture.shows ? picture.palette[v] : v & 0xffffff);
    const numbers = values.map((row) => row.map((v) => String((v >>> 0) % 10 + style.offset)).join(''));
    if (shown.copied.trim() !== numbers.join('\n')) problems.push(`copied ${JSON.stringify(shown.copied.slice(0, 80))}`);
    if (shown.background !== rgb(style.background)) problems.push(`background ${shown.background}`);
    // Find in page reaches the last line's numbers.
    const found = await page.evaluate((text) => {
      const hit = window.find(text);
      getSelection().removeAllRanges();  // a highlight would change the cells' colours
      return hit;
    }, numbers.at(-1));
    if (!found) problems.push(`find does not reach ${numbers.at(-1)}`);
    const widths = shown.lines.map((line) => line.width);
    if (Math.max(...widths) - Math.min(...widths) > 1) problems.push(`line widths ${Math.min(...widths)} to ${Math.max(...widths)}`);
    if (Math.abs(widths[0] - shown.width) > 1) problems.push(`lines ${widths[0]} wide in a picture ${shown.width} wide`);
    const aspect = (shown.width / shown.height) / (picture.rows[0].length / picture.rows.length);
    if (Math.abs(aspect - 1) > 0.03) problems.push(`aspect ${aspect.toFixed(3)} of the picture's`);
    // Cell by cell.
    const cells = [];
    const expected = [];
    values.forEach((row, y) => {
      const line = shown.lines[y];
      const w = (line.right - line.left) / row.length;
      row.forEach((v, x) => {
        cells.push({ x: line.left + x * w, y: line.top, w, h: line.height });
        expected.push(colourOf(v));
      });
    });
    const shot = await page.screenshot({ fullPage: true });
    const refs = expected.map((colour) => (style.fill ? colour : style.background));
    const seen = await cellColours(shot, cells, refs);
    seen.forEach(({ most, far }, i) => {
      const want = expected[i];
      const at = `cell ${i % values[0].length},${Math.floor(i / values[0].length)}`;
      if (style.fill) {
        if (!near(most, want)) problems.push(`${at}: painted ${hex(most)}, not ${hex(want)}`);
        const digits = shade(want, style.background);
        if (!near(far, digits)) problems.push(`${at}: digits ${hex(far)}, not ${hex(digits)}`);
      } else if (!near(far, want)) {
        problems.push(`${at}: digits ${hex(far)}, not ${hex(want)}`);
      }
    });
    report(label, problems);
  }
}

// --fit-window: the picture is the window's width, whatever it is, and nothing scrolls sideways.
fs.writeFileSync(path.join(dir, 'wide.bmp'), bmp({ bits: 24, rows: Array.from({ length: 30 }, (_, y) => Array.from({ length: 120 }, (_, x) => (x * 2) << 16 | y << 3)) }));
for (const words of [['--fit-window'], ['--fit-window', '--width=40', '--no-widening']]) {
  execFileSync(quorvel, ['-q', ...words, 'wide.bmp'], { cwd: dir, stdio: ['ignore', 'ignore', 'inherit'] });
  for (const width of [480, 1300]) {
    await page.setViewportSize({ width, height: 600 });
    await page.goto(pathToFileURL(path.join(dir, 'wide.html')).href);
    const shown = await layout();
    const problems = [];
    if (Math.abs(shown.width - shown.clientWidth) > 1) problems.push(`picture ${shown.width} wide in a window ${shown.clientWidth} wide`);
    if (shown.scrollWidth > shown.clientWidth) problems.push(`scrolls: ${shown.scrollWidth} > ${shown.clientWidth}`);
    const widths = shown.lines.map((line) => line.width);
    if (Math.max(...widths) - Math.min(...widths) > 1) problems.push(`line widths ${Math.min(...widths)} to ${Math.max(...widths)}`);
    const aspect = (shown.width / shown.height) / (120 / 30);
    if (Math.abs(aspect - 1) > 0.03) problems.push(`aspect ${aspect.toFixed(3)} of the picture's`);
    report(`wide ${words.join(' ')} in a window ${width} wide`, problems);
  }
}

// Printing shows the picture: the blocks' pictures print (their backgrounds are kept), the
// blocks off screen included. Printed to PDF and read back by pdftoppm at 96 dots an inch, one
// dot a CSS pixel: a picture of 3 x 40 cells, red above and blue below (two blocks).
const printed = bmp({ bits: 24, rows: Array.from({ length: 40 }, (_, y) => [0, 1, 2].map(() => (y < 20 ? 0xff0000 : 0x0000ff))) });
fs.writeFileSync(path.join(dir, 'print.bmp'), printed);
const pdftoppm = (process.env.PATH || '').split(path.delimiter).some((d) => fs.existsSync(path.join(d, 'pdftoppm')));
if (!pdftoppm && process.env.QUORVEL_REQUIRE_BROWSER === '1') {
  report('printing', ['no pdftoppm (poppler-utils) to read the printed page']);
} else if (!pdftoppm) {
  console.log('skip printing: no pdftoppm (poppler-utils)');
} else {
  for (const words of [['--fill'], []]) {
    execFileSync(quorvel, ['-q', ...words, 'print.bmp'], { cwd: dir, stdio: ['ignore', 'ignore', 'inherit'] });
    await page.goto(pathToFileURL(path.join(dir, 'print.html')).href);
    await page.pdf({ path: path.join(dir, 'print.pdf'), format: 'A4' });
    execFileSync('pdftoppm', ['-r', '96', '-png', '-singlefile', 'print.pdf', 'printed'], { cwd: dir });
    const png = fs.readFileSync(path.join(dir, 'printed.png')).toString('base64');
    const [red, blue] = await scratch.evaluate(async ({ png }) => {
      const g = await window.canvasOf(png);
      const data = g.getImageData(0, 0, g.canvas.width, g.canvas.height).data;
      let r = 0;
      let b = 0;
      for (let p = 0; p < data.length; p += 4) {
        if (data[p] > 200 && data[p + 1] < 60 && data[p + 2] < 60) r += 1;
        if (data[p] < 60 && data[p + 1] < 60 && data[p + 2] > 200) b += 1;
      }
      return [r, b];
    }, { png });
    // A cell is 12 x 12 CSS pixels; 60 of each colour. Filled, most of them print in it; the
    // digits alone cover a part of theirs.
    const least = words.includes('--fill') ? 0.8 * 60 * 144 : 0.05 * 60 * 144;
    const problems = [];
    if (red < least) problems.push(`${red} red dots printed, not ${least} or more`);
    if (blue < least) problems.push(`${blue} blue dots printed, not ${least} or more`);
    report(`printing ${words.join(' ') || '(defaults)'}`, problems);
  }
}

await browser.close();
fs.rmSync(dir, { recursive: true, force: true });
finish();
