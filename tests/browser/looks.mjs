// How pages look in each browser engine, in figures: for each picture fitted to a number of
// columns, in each style, the shown picture's mean grey against the picture's own, the mean
// colour error per channel of its cells against the picture reduced to the same grid, how much
// the lines' widths differ, and how far the shown aspect is from the picture's.
// Usage: node looks.mjs QUORVEL [--engine=NAME]... [--columns=N] [--style="WORDS"]... PICTURE...
// (default styles: --markup=classic, the styled page, filled, and --no-fill).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { enginesOf, open } from './browser.mjs';

const args = process.argv.slice(2);
const quorvel = path.resolve(args.shift());
let columns = 80;
const styles = [];
const pictures = [];
for (const arg of args) {
  if (arg.startsWith('--columns=')) columns = Number(arg.slice(10));
  else if (arg.startsWith('--style=')) styles.push(arg.slice(8));
  else if (!arg.startsWith('--engine=')) pictures.push(path.resolve(arg));
}
if (styles.length === 0) styles.push('--markup=classic', '', '--no-fill');

let page = null;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-looks-'));

// The shown lines of either markup: the text between line breaks (classic) or each line of each
// block (styled), as rectangles.
async function shownLines() {
  return page.evaluate(() => {
    const rects = [];
    const q = document.querySelector('.q');
    if (q) {
      for (const block of q.children) {
        const text = (block.querySelector('.d') || block).firstChild;
        let at = 0;
        for (const row of text.data.split('\n')) {
          // From the line's first character to its last: WebKit counts a whole line's range as
          // holding its line break.
          const charRect = (k) => {
            const range = document.createRange();
            range.setStart(text, at + k);
            range.setEnd(text, at + k + 1);
            return range.getBoundingClientRect();
          };
          const first = charRect(0);
          const last = charRect(row.length - 1);
          rects.push({ x: first.left, y: first.top, w: last.right - first.left, h: first.height });
          at += row.length + 1;
        }
      }
      // A styled line's height is its cell's: the blocks say it exactly.
      const box = q.getBoundingClientRect();
      const h = box.height / rects.length;
      rects.forEach((r, i) => Object.assign(r, { y: box.top + i * h, h }));
      return rects;
    }
    const breaks = [...document.querySelectorAll('br')];
    for (let i = 0; i + 1 < breaks.length; i += 1) {
      const range = document.createRange();
      range.setStartAfter(breaks[i]);
      range.setEndBefore(breaks[i + 1]);
      const r = range.getBoundingClientRect();
      if (r.width === 0) break;  // the credit line's breaks
      rects.push({ x: r.left, y: r.top, w: r.width, h: r.height });
    }
    // A classic line's height is the distance between lines.
    for (let i = 0; i + 1 < rects.length; i += 1) rects[i].h = rects[i + 1].y - rects[i].y;
    return rects;
  });
}

for (const engine of enginesOf(args)) {
  const opened = await open(engine, { width: 1400, height: 900 });
  if (!opened.page) throw new Error(`${engine}: ${opened.reason}`);
  page = opened.page;
  for (const picture of pictures) {
    for (const style of styles) {
      const words = style.split(' ').filter((word) => word !== '');
      const html = path.join(dir, 'page.html');
      execFileSync(quorvel, ['-q', `--width=${columns}`, ...words, '-o', html, picture], { stdio: 'inherit' });
      await page.goto(pathToFileURL(html).href);
      const lines = await shownLines();
      const left = Math.min(...lines.map((r) => r.x));
      const top = lines[0].y;
      const width = Math.max(...lines.map((r) => r.w));
      const height = lines.at(-1).y + lines.at(-1).h - top;
      const shot = await page.screenshot();
      const rows = lines.length;
      const figures = await page.evaluate(async ({ png, picture, rows, columns, clip }) => {
        const load = async (src) => {
          const image = new Image();
          image.src = src;
          await image.decode();
          return image;
        };
        const pixels = (image, w, h, from = null) => {
          const canvas = document.createElement('canvas');
          canvas.width = w;
          canvas.height = h;
          const g = canvas.getContext('2d');
          g.imageSmoothingQuality = 'high';
          if (from) g.drawImage(image, from.x, from.y, w, h, 0, 0, w, h);
          else g.drawImage(image, 0, 0, w, h);
          return g.getImageData(0, 0, w, h).data;
        };
        const grey = (data) => {
          let sum = 0;
          for (let p = 0; p < data.length; p += 4) sum += data[p] + data[p + 1] + data[p + 2];
          return sum / (3 * 255 * (data.length / 4));
        };
        // The picture's part of the window's screenshot.
        const window = await load(`data:image/png;base64,${png}`);
        const shown = { x: Math.round(clip.x), y: Math.round(clip.y), width: Math.round(clip.width), height: Math.round(clip.height) };
        const original = await load(picture);
        const seen = pixels(window, shown.width, shown.height, shown);
        // The screenshot's cells, each its mean, against the picture reduced to the grid.
        const grid = pixels(original, columns, rows);
        let error = 0;
        const cw = shown.width / columns;
        const ch = shown.height / rows;
        for (let y = 0; y < rows; y += 1) {
          for (let x = 0; x < columns; x += 1) {
            const sums = [0, 0, 0];
            let n = 0;
            for (let py = Math.floor(y * ch); py < Math.floor((y + 1) * ch); py += 1) {
              for (let px = Math.floor(x * cw); px < Math.floor((x + 1) * cw); px += 1) {
                const p = 4 * (py * shown.width + px);
                sums[0] += seen[p];
                sums[1] += seen[p + 1];
                sums[2] += seen[p + 2];
                n += 1;
              }
            }
            const g = 4 * (y * columns + x);
            for (let c = 0; c < 3; c += 1) error += Math.abs(sums[c] / n - grid[g + c]);
          }
        }
        return {
          pageGrey: grey(seen),
          pictureGrey: grey(pixels(original, original.naturalWidth, original.naturalHeight)),
          error: error / (3 * rows * columns),
          aspect: (shown.width / shown.height) / (original.naturalWidth / original.naturalHeight),
        };
      }, { png: shot.toString('base64'), picture: `data:image/${path.extname(picture).slice(1)};base64,${fs.readFileSync(picture).toString('base64')}`, rows, columns, clip: { x: left, y: top, width, height } });
      const widths = lines.map((r) => r.w);
      console.log(`${engine} ${path.basename(picture)} ${style || '(styled)'} at ${columns} columns: mean grey ` +
        `${figures.pageGrey.toFixed(3)} against ${figures.pictureGrey.toFixed(3)} ` +
        `(${(figures.pageGrey / figures.pictureGrey).toFixed(2)}), colour error ${figures.error.toFixed(1)} of 255, ` +
        `line widths ${Math.min(...widths).toFixed(1)}-${Math.max(...widths).toFixed(1)} px, ` +
        `aspect ${figures.aspect.toFixed(3)} of the picture's`);
    }
  }
  await page.close();
}
fs.rmSync(dir, { recursive: true, force: true });
