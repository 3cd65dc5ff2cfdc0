// Converts pictures with the built program and checks, in one browser engine, that every pixel's
// digits are shown in that pixel's colour on the right background, one row per line: the classic
// markup (font tags), of the classic command line and of --markup=classic.
// Usage: node check_pages.mjs QUORVEL --engine=chromium|firefox|webkit. Exit 77 (skipped) where
// the engine cannot be had, unless QUORVEL_REQUIRE_BROWSER=1.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { bmp, rgb } from './bmp.mjs';
import { enginesOf, openOrSkip, reporter } from './browser.mjs';

const quorvel = path.resolve(process.argv[2]);
const [engine] = enginesOf(process.argv.slice(3));
const page = await openOrSkip(engine);
if (!page) process.exit(77);

const palette = [0x3366cc, 0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0x3366cc, 0x101010, 0xfefefe];
const pictures = {
  // Index 0 at the top left, with a colour that is not black; two indices of one colour.
  colourTable: { bits: 8, palette, rows: [[0, 0, 1, 5, 5, 0], [2, 3, 4, 6, 7, 7], [7, 0, 0, 0, 1, 2]] },
  direct24: { bits: 24, rows: [[0x000000, 0x000000, 0xffffff, 0x123456], [0x123456, 0xabcdef, 0x00ff7f, 0x000001]] },
  // The fourth bytes are set: the page must still show the low 24 bits.
  fourthByte32: { bits: 32, rows: [[0xff000000, 0x80ff0000, 0x0100ff00, 0xffffffff], [0x7f0000ff, 0xff0000ff, 0x00abcdef, 0xfe123456]] },
  // Fitted to 2 numbers a line: two boxes of 2 x 2, each shown in its mean colour, rounded half up.
  fitted24: {
    bits: 24,
    rows: [[0x000000, 0x0000ff, 0xff0000, 0xff0000], [0x000002, 0x000005, 0x00ff00, 0x00ff01]],
    styles: [{ words: ['-q', '--markup=classic', '--width=2'], background: 0x000000, offset: 10 }],
    shows: [[0x000042, 0x808000]],
  },
};
const styles = [
  { words: [], background: 0x000000, offset: 10 },
  { words: ['b'], background: 0x000000, offset: 0 },
  { words: ['white'], background: 0xffffff, offset: 10 },
];

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-browser-'));
const { report, finish } = reporter();
for (const [name, picture] of Object.entries(pictures)) {
  fs.writeFileSync(path.join(dir, `${name}.bmp`), bmp(picture));
  for (const style of picture.styles || styles) {
    const label = `${engine}: ${name} ${style.words.join(' ') || '(no style word)'}`;
    execFileSync(quorvel, [`${name}.bmp`, ...style.words], { cwd: dir, stdio: ['ignore', 'ignore', 'inherit'] });
    await page.goto(pathToFileURL(path.join(dir, `${name}.html`)).href);
    // The rows as shown: the digits after each line break, each with the colour it is drawn in,
    // up to the credit line.
    const shown = await page.evaluate(() => {
      const rows = [];
      let current = null;
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (node.nodeType === Node.ELEMENT_NODE) {
          if (node.tagName === 'BR') rows.push((current = []));
          continue;
        }
        if (node.data.includes('Automaticly')) break;
        const colour = getComputedStyle(node.parentElement).color;
        for (const ch of node.data) {
          if (ch >= '0' && ch <= '9') {
            if (!current) return { error: 'a digit before the first line break' };
            current.push({ ch, colour });
          }
        }
      }
      return { background: getComputedStyle(document.body).backgroundColor, rows };
    });
    const problems = [];
    if (shown.error) problems.push(shown.error);
    if (shown.background !== rgb(style.background)) problems.push(`background ${shown.background}`);
    const rows = shown.rows || [];
    const shows = picture.shows || picture.rows;
    if (rows.slice(shows.length).some((row) => row.length > 0)) problems.push('digits after the last row');
    shows.forEach((values, y) => {
      const expected = values.flatMap((value) => {
        const colour = rgb(picture.palette && !picture.shows ? picture.palette[value] : value);
        return String((value >>> 0) % 10 + style.offset).split('').map((ch) => ({ ch, colour }));
      });
      const got = rows[y] || [];
      if (got.length !== expected.length) problems.push(`row ${y}: ${got.length} digits, not ${expected.length}`);
      expected.forEach((want, i) => {
        const have = got[i];
        if (!have || have.ch !== want.ch || have.colour !== want.colour) {
          problems.push(`row ${y} digit ${i}: ${have ? `${have.ch} in ${have.colour}` : 'missing'}, not ${want.ch} in ${want.colour}`);
        }
      });
    });
    report(label, problems);
  }
}
await page.close();
fs.rmSync(dir, { recursive: true, force: true });
finish();
