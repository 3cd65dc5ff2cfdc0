// The styled page (the option command line's default markup) as one browser engine shows it, for
// each kind of page in one table: each number's digits in its pixel's colour (read from a
// screenshot, cell by cell), or under --fill its cell in that colour and its digits in the
// contrasting shade; every line the same width, and lines as far apart as the block's picture
// says; the picture's aspect; the background; the text as it is copied and found; --fit-window at
// two window sizes and after a reload; digits too small to draw; and printing.
// Usage: node check_styled.mjs QUORVEL --engine=chromium|firefox|webkit. Exit 77 (skipped) where
// the engine cannot be had, unless QUORVEL_REQUIRE_BROWSER=1.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { bmp, rgb } from './bmp.mjs';
import { enginesOf, openOrSkip, reporter } from './browser.mjs';
import { readPng } from './png.mjs';

const quorvel = path.resolve(process.argv[2]);
const [engine] = enginesOf(process.argv.slice(3));
// Three device pixels a CSS pixel: a digit's strokes then have pixels wholly inside them.
const scale = 3;
const page = await openOrSkip(engine, { width: 900, height: 700, scale });
if (!page) process.exit(77);

// The shade a filled page draws digits in, as the manual gives the rule: a contrast of 56 for a
// cell of luminance 112 or more, else 56 x luminance / 112 and at least 16; toward the background
// where its luminance differs from the cell's by the contrast or more, else toward black or white,
// whichever is farther; as far as makes the luminances differ by the contrast, and at least 77/256
// of the way (77 x luminance / 112 below 112).
function luminance(c) {
  return Math.floor((2126 * ((c >> 16) & 255) + 7152 * ((c >> 8) & 255) + 722 * (c & 255) + 5000) / 10000);
}
function shade(colour, background) {
  const lum = luminance(colour);
  const contrast = lum >= 112 ? 56 : Math.max(16, Math.floor((56 * lum) / 112));
  const least = lum >= 112 ? 77 : Math.floor((77 * lum) / 112);
  let target = background;
  let distance = Math.abs(luminance(background) - lum);
  if (distance < contrast) {
    target = lum < 128 ? 0xffffff : 0;
    distance = lum < 128 ? 255 - lum : lum;
  }
  const mix = Math.min(256, Math.max(least, distance > 0 ? Math.floor((contrast * 256) / distance) : 256));
  let out = 0;
  for (const shift of [0, 8, 16]) {
    const from = (colour >> shift) & 255;
    const to = (target >> shift) & 255;
    out |= Math.floor((from * (256 - mix) + to * mix + 128) / 256) << shift;
  }
  return out;
}

const grid = (width, height, colour) => Array.from({ length: height }, (_, y) => Array.from({ length: width }, (_, x) => colour(x, y)));
const scatter = (x, y) => ((x * 2654435761) ^ (y * 40503)) & 0xffffff;
// A picture of W x H whose fitted boxes (to `columns`, with widening) are each of one colour, so
// that every cell's mean is known: what each source pixel's box is, then its colour.
function boxed(width, height, columns) {
  const rows = Math.max(1, Math.round((height * columns) / width));
  const boxOf = (at, size, count) => Math.floor(((at + 0.5) * count) / size);
  const colour = (bx, by) => scatter(bx * 7 + 3, by * 5 + 1);
  // A box of the fitting is ⌊x·W/C⌋ to ⌊(x+1)·W/C⌋ − 1; the inverse for each source column.
  const boxes = (size, count) => Array.from({ length: size }, (_, s) => {
    let b = Math.min(count - 1, boxOf(s, size, count));
    while (b > 0 && Math.floor((b * size) / count) > s) b -= 1;
    while (b < count - 1 && Math.floor(((b + 1) * size) / count) <= s) b += 1;
    return b;
  });
  const bx = boxes(width, columns);
  const by = boxes(height, rows);
  return {
    bits: 24,
    rows: grid(width, height, (x, y) => colour(bx[x], by[y])),
    shows: grid(columns, rows, colour),
  };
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
    shows: [[0x000042, 0x808000]],
  },
  // 40 rows: more than one block of rows.
  tall24: { bits: 24, rows: grid(3, 40, (x, y) => ((y * 6) << 16) | ((x * 90) << 8) | (255 - y * 6)) },
  // Fitted to cells 0.988 as tall as wide: lines of 11.86 px but for rounding, 42 of them.
  boxes: boxed(120, 83, 60),
  wide: { bits: 24, rows: grid(120, 30, (x, y) => ((x * 2) << 16) | (y << 3) | 0x40) },
  // Rows wider than a tile (16,384 numbers): each row a line of tiles.
  tiles: { bits: 24, rows: grid(16390, 2, (x, y) => scatter(x, y)) },
  // Under --fit-window in 900 px, digits of a third of a pixel: halves of red and blue.
  tiny: { bits: 24, rows: grid(3000, 40, (x) => (x < 1500 ? 0xff0000 : 0x0000ff)) },
};

// The page kinds: a picture, the words, what the page must show. `windows` are the window
// widths a --fit-window page is seen at; `at` scrolls the cells from that column into view.
// The defaults fill the cells; --no-fill leaves the digits alone on the background.
const kinds = [
  { picture: 'colourTable', words: [] },
  { picture: 'fourthByte32', words: ['--background=white'] },
  { picture: 'tall24', words: ['--background=#336699'] },
  { picture: 'tall24', words: ['--no-widening'] },
  { picture: 'colourTable', words: ['--no-fill'] },
  { picture: 'colourTable', words: ['--no-fill', '--no-widening'] },
  { picture: 'fourthByte32', words: ['--no-fill', '--background=white'] },
  { picture: 'fitted24', words: ['--width=2', '--no-fill'] },
  { picture: 'boxes', words: ['--width=60'] },
  { picture: 'boxes', words: ['--width=60', '--no-fill'] },
  { picture: 'wide', words: ['--fit-window', '--no-fill'], windows: [480, 1300] },
  { picture: 'wide', words: ['--fit-window'], windows: [1300] },
  { picture: 'boxes', words: ['--fit-window', '--width=60', '--no-fill'], windows: [700, 1300] },
  { picture: 'tiles', words: ['--no-fill'], at: 16380 },
  { picture: 'tiles', words: ['--no-widening'], at: 16380 },
];

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-styled-'));
for (const [name, picture] of Object.entries(pictures)) fs.writeFileSync(path.join(dir, `${name}.bmp`), bmp(picture));
const { report, finish } = reporter();
// The run's notes on standard error.
const convert = (words, picture) => {
  const run = spawnSync(quorvel, ['-q', ...words, `${picture}.bmp`], { cwd: dir, encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`quorvel ${words.join(' ')} ${picture}.bmp: ${run.stderr}`);
  return run.stderr;
};
const load = (picture) => page.goto(pathToFileURL(path.join(dir, `${picture}.html`)).href);

// What the page shows: the blocks (or a row's tiles) with their lines, each line's box as the
// text lays it out and as the block's picture places it; the text as it is copied; the
// background; where the picture is; the document's width. Each block is measured in view (an
// engine need not lay out a block it skips); with `column` the window is then scrolled there.
function layout(column, columns) {
  return page.evaluate(async ({ column, columns }) => {
    const frame = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const q = document.querySelector('.q');
    const tiled = q.querySelector('.r') !== null;
    const blocks = tiled ? [...q.querySelectorAll('.r>div')] : [...q.children];
    const lines = [];
    for (const block of blocks) {
      block.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      await frame();
      const text = (block.querySelector('.d') || block).firstChild;
      const box = block.getBoundingClientRect();
      const rows = text.data.split('\n');
      const range = document.createRange();
      let at = 0;
      rows.forEach((row, i) => {
        // A line's extent from its first and last characters (WebKit counts a line's start as
        // the end of the line before, and its end as holding the line break).
        const charRect = (k) => {
          range.setStart(text, at + k);
          range.setEnd(text, at + k + 1);
          return range.getBoundingClientRect();
        };
        const first = charRect(0);
        const last = charRect(row.length - 1);
        // How far the line's text is below where the block's picture puts its row.
        const drift = charRect(Math.min(1, row.length - 1)).top - box.top - (i * box.height) / rows.length;
        const line = { text: row, width: last.right - first.left, drift };
        // A row of tiles is one line, the tiles side by side.
        const previous = tiled && block.previousElementSibling ? lines.at(-1) : null;
        if (previous) {
          previous.text += line.text;
          previous.width += line.width;
        } else {
          lines.push(line);
        }
        at += row.length + 1;
      });
    }
    window.scrollTo(0, 0);
    if (column !== null) {
      const cell = q.getBoundingClientRect().width / columns;
      window.scrollTo(Math.max(0, q.getBoundingClientRect().left + column * cell - 50), 0);
    }
    await frame();
    // Where the lines are in the window now.
    const rowsOf = blocks.map((block) => block.getBoundingClientRect());
    let y = 0;
    blocks.forEach((block, b) => {
      if (tiled && block.previousElementSibling) return;
      const n = (block.querySelector('.d') || block).firstChild.data.split('\n').length;
      for (let i = 0; i < n; i += 1, y += 1) {
        const row = tiled ? block.parentElement : block;
        const box = row.getBoundingClientRect();
        Object.assign(lines[y], { left: box.left, right: box.right, top: rowsOf[b].top + (i * rowsOf[b].height) / n, height: rowsOf[b].height / n });
      }
    });
    getSelection().selectAllChildren(q);
    const copied = getSelection().toString();
    getSelection().removeAllRanges();
    const rect = q.getBoundingClientRect();
    const html = document.documentElement;
    return { lines, copied, left: rect.left, width: rect.width, height: rect.height,
      background: getComputedStyle(document.body).backgroundColor,
      scrollWidth: html.scrollWidth, clientWidth: html.clientWidth,
      windowWidth: innerWidth, windowHeight: innerHeight };
  }, { column: column ?? null, columns: columns ?? 0 });
}

// For each cell (in CSS pixels of the window), from a screenshot of the window: the colour seen
// most, and the colour farthest from its reference, over the cell less a device pixel at each
// edge.
function cellColours(shot, cells, references) {
  return cells.map((cell, i) => {
    const x0 = Math.max(0, Math.ceil(cell.x * scale) + 1);
    const y0 = Math.max(0, Math.ceil(cell.y * scale) + 1);
    const x1 = Math.min(shot.width, Math.floor((cell.x + cell.w) * scale) - 1);
    const y1 = Math.min(shot.height, Math.floor((cell.y + cell.h) * scale) - 1);
    const ref = references[i];
    const counts = new Map();
    let far = 0;
    let farthest = -1;
    for (let y = y0; y < y1; y += 1) {
      for (let x = x0; x < x1; x += 1) {
        const c = shot.colourAt(x, y);
        counts.set(c, (counts.get(c) || 0) + 1);
        const d = [16, 8, 0].reduce((sum, s) => sum + Math.abs(((c >> s) & 255) - ((ref >> s) & 255)), 0);
        if (d > farthest) {
          farthest = d;
          far = c;
        }
      }
    }
    const most = [...counts.entries()].sort((a, b) => b[1] - a[1])[0]?.[0] ?? -1;
    return { most, far };
  });
}

const near = (a, b) => [16, 8, 0].every((s) => Math.abs(((a >> s) & 255) - ((b >> s) & 255)) <= 2);
const hex = (c) => `#${(c >>> 0).toString(16).padStart(6, '0')}`;

// The checks every page kind takes, on the page as loaded; `cells` says whether its cells are
// large enough to be read one by one, and which of them are in view (from column `from`).
async function pageProblems(kind, shown, { cells = true, from = 0 } = {}) {
  const picture = pictures[kind.picture];
  const fill = !kind.words.includes('--no-fill');
  const offset = kind.words.includes('--no-widening') ? 0 : 10;
  const background = { '--background=white': 0xffffff, '--background=#336699': 0x336699 }[kind.words.find((w) => w.startsWith('--background'))] ?? 0;
  const problems = [];
  const values = picture.shows || picture.rows;
  const colourOf = (v) => (picture.palette && !picture.shows ? picture.palette[v] : v & 0xffffff);
  const numbers = values.map((row) => row.map((v) => String((v >>> 0) % 10 + offset)).join(''));
  // A row wider than a tile is copied as a line a tile (of 16,384 numbers).
  const tileText = (row) => row.map((v, x) => (x > 0 && x % 16384 === 0 ? '\n' : '') + String((v >>> 0) % 10 + offset)).join('');
  const copied = shown.copied.trim();
  const expectedText = values.map(tileText).join('\n');
  if (copied !== expectedText) {
    let at = 0;
    while (copied[at] === expectedText[at]) at += 1;
    problems.push(`copied ${JSON.stringify(copied.slice(Math.max(0, at - 10), at + 30))} at ${at}, not ${JSON.stringify(expectedText.slice(Math.max(0, at - 10), at + 30))}`);
  }
  if (shown.background !== rgb(background)) problems.push(`background ${shown.background}`);
  const widths = shown.lines.map((line) => line.width);
  if (Math.max(...widths) - Math.min(...widths) > 1) problems.push(`line widths ${Math.min(...widths)} to ${Math.max(...widths)}`);
  if (Math.abs(widths[0] - shown.width) > 1) problems.push(`lines ${widths[0]} wide in a picture ${shown.width} wide`);
  const aspect = (shown.width / shown.height) / (picture.rows[0].length / picture.rows.length);
  if (Math.abs(aspect - 1) > 0.03) problems.push(`aspect ${aspect.toFixed(3)} of the picture's`);
  // The digits' lines are where the block's picture puts its rows: each as far below its row's
  // top as the first is.
  shown.lines.forEach((line, y) => {
    const drift = line.drift - shown.lines[0].drift;
    if (Math.abs(drift) > 0.5) problems.push(`line ${y} is ${drift.toFixed(2)} px from its row of the picture`);
  });
  if (!cells) return problems;
  const spots = [];
  const expected = [];
  values.forEach((row, y) => {
    const line = shown.lines[y];
    const w = (line.right - line.left) / row.length;
    if (line.top < 0 || line.top + line.height > shown.windowHeight) return;
    for (let x = from; x < Math.min(row.length, from + 60); x += 1) {
      if (line.left + (x + 1) * w > shown.windowWidth) break;
      spots.push({ x: line.left + x * w, y: line.top, w, h: line.height, at: `cell ${x},${y}` });
      expected.push(colourOf(row[x]));
    }
  });
  if (spots.length === 0) problems.push('no cell in view');
  const shot = readPng(await page.screenshot());
  const seen = cellColours(shot, spots, expected.map((colour) => (fill ? colour : background)));
  seen.forEach(({ most, far }, i) => {
    const want = expected[i];
    const { at } = spots[i];
    if (fill) {
      if (!near(most, want)) problems.push(`${at}: painted ${hex(most)}, not ${hex(want)}`);
      const digits = shade(want, background);
      if (!near(far, digits)) problems.push(`${at}: digits ${hex(far)}, not ${hex(digits)}`);
    } else if (!near(far, want)) {
      problems.push(`${at}: digits ${hex(far)}, not ${hex(want)}`);
    }
  });
  return problems;
}

// Find in page reaches the last line's numbers (after the cells are read: a highlight would
// change their colours).
async function findProblems(shown) {
  const last = shown.copied.trim().split('\n').at(-1).slice(-12);
  const found = await page.evaluate((text) => {
    const hit = window.find(text);
    getSelection().removeAllRanges();
    return hit;
  }, last);
  return found ? [] : [`find does not reach ${last}`];
}

for (const kind of kinds) {
  const label = `${engine}: ${kind.picture} ${kind.words.join(' ') || '(defaults)'}`;
  convert(kind.words, kind.picture);
  if (!kind.windows) {
    await load(kind.picture);
    const shown = await layout(kind.at, pictures[kind.picture].rows[0].length);
    const problems = await pageProblems(kind, shown, { from: kind.at ?? 0 });
    report(label, [...problems, ...(await findProblems(shown))]);
    continue;
  }
  // --fit-window: the picture is the window's width, whatever it is, also when a scroll bar came
  // after the first layout (a reload), and nothing scrolls sideways.
  for (const width of kind.windows) {
    await page.resize(width, 600);
    await load(kind.picture);
    await page.reload();
    const shown = await layout();
    const problems = await pageProblems(kind, shown, { cells: shown.width / pictures[kind.picture].rows[0].length >= 8 });
    if (Math.abs(shown.width - shown.clientWidth) > 1) problems.push(`picture ${shown.width} wide in a document ${shown.clientWidth} wide`);
    if (Math.abs(shown.left) > 0.5) problems.push(`picture starts at ${shown.left}`);
    if (shown.scrollWidth > shown.clientWidth) problems.push(`scrolls: ${shown.scrollWidth} > ${shown.clientWidth}`);
    report(`${label} in a window ${width} wide`, [...problems, ...(await findProblems(shown))]);
  }
  await page.resize(900, 700);
}

// Digits too small to draw: the window shows the picture, red on the left and blue on the
// right, not a blank page.
{
  const notes = convert(['--fit-window'], 'tiny');
  await load('tiny');
  const shot = readPng(await page.screenshot());
  const box = await page.evaluate(() => {
    const r = document.querySelector('.q').getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  });
  const problems = notes.includes('draws its numbers in windows at least 3600 pixels wide') ? [] : [`the run's notes: ${JSON.stringify(notes)}`];
  for (const [part, want] of [[0.25, 0xff0000], [0.75, 0x0000ff]]) {
    const [{ most }] = cellColours(shot, [{ x: box.x + box.w * part - 20, y: box.y + 2, w: 40, h: box.h - 4 }], [0]);
    if (!near(most, want)) problems.push(`the picture's ${part < 0.5 ? 'left' : 'right'} half shows ${hex(most)}, not ${hex(want)}`);
  }
  report(`${engine}: tiny --fit-window (digits of a third of a pixel)`, problems);
}

// Printing shows the picture: the blocks' pictures print (their backgrounds are kept), the
// blocks off screen included. Printed to PDF and read back by pdftoppm at 96 dots an inch, one
// dot a CSS pixel: a picture of 3 x 40 cells, red above and blue below (two blocks).
const printed = bmp({ bits: 24, rows: grid(3, 40, (x, y) => (y < 20 ? 0xff0000 : 0x0000ff)) });
fs.writeFileSync(path.join(dir, 'print.bmp'), printed);
const pdftoppm = (process.env.PATH || '').split(path.delimiter).some((d) => fs.existsSync(path.join(d, 'pdftoppm')));
if (!pdftoppm && process.env.QUORVEL_REQUIRE_BROWSER === '1') {
  report(`${engine}: printing`, ['no pdftoppm (poppler-utils) to read the printed page']);
} else if (!pdftoppm) {
  console.log('skip printing: no pdftoppm (poppler-utils)');
} else {
  for (const words of [[], ['--no-fill']]) {
    convert(words, 'print');
    await load('print');
    await page.pdf(path.join(dir, 'print.pdf'));
    execFileSync('pdftoppm', ['-r', '96', '-png', '-singlefile', 'print.pdf', 'printed'], { cwd: dir });
    const png = readPng(fs.readFileSync(path.join(dir, 'printed.png')));
    let red = 0;
    let blue = 0;
    for (let y = 0; y < png.height; y += 1) {
      for (let x = 0; x < png.width; x += 1) {
        const c = png.colourAt(x, y);
        const [r, g, b] = [c >> 16, (c >> 8) & 255, c & 255];
        if (r > 200 && g < 60 && b < 60) red += 1;
        if (r < 60 && g < 60 && b > 200) blue += 1;
      }
    }
    // A cell is 12 x 12 CSS pixels; 60 of each colour. Filled, most of them print in it (all but
    // its digits, a darker red and blue); the digits alone cover a part of theirs.
    const least = words.includes('--no-fill') ? 0.05 * 60 * 144 : 0.6 * 60 * 144;
    const problems = [];
    if (red < least) problems.push(`${red} red dots printed, not ${least} or more`);
    if (blue < least) problems.push(`${blue} blue dots printed, not ${least} or more`);
    report(`${engine}: printing ${words.join(' ') || '(defaults)'}`, problems);
  }
}

await page.close();
fs.rmSync(dir, { recursive: true, force: true });
finish();
