// How long each browser engine takes to show pages, and the memory it takes: for each engine,
// picture and style, medians of a few loads in a 1280 x 800 window. "Load" is the page's load
// event and "first paint" the first frame after it, as a user first sees the page, both on the
// page's own clock from the start of its navigation.
// Usage: node timings.mjs QUORVEL [--engine=NAME]... [--runs=N] [--timeout=SECONDS]
//        [--style="WORDS"]... PICTURE...
// Each --style is one page per picture, made with those option words (default: --markup=classic,
// the styled page, filled, and --no-fill). Prints one line per engine, picture and style.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { enginesOf, open } from './browser.mjs';

const args = process.argv.slice(2);
const quorvel = path.resolve(args.shift());
let runs = 3;
let timeout = 120;
const styles = [];
const pictures = [];
for (const arg of args) {
  if (arg.startsWith('--runs=')) runs = Number(arg.slice(7));
  else if (arg.startsWith('--timeout=')) timeout = Number(arg.slice(10));
  else if (arg.startsWith('--style=')) styles.push(arg.slice(8));
  else if (!arg.startsWith('--engine=')) pictures.push(path.resolve(arg));
}
if (styles.length === 0) styles.push('--markup=classic', '', '--no-fill');

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const seconds = (ms) => (ms === Infinity ? `> ${timeout} s` : `${(ms / 1000).toFixed(2)} s`);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-timings-'));
const blank = pathToFileURL(path.join(dir, 'blank.html')).href;
fs.writeFileSync(path.join(dir, 'blank.html'), '<!DOCTYPE html><title>blank</title>');
for (const picture of pictures) {
  for (const style of styles) {
    const page = path.join(dir, 'page.html');
    const words = style.split(' ').filter((word) => word !== '');
    execFileSync(quorvel, ['-q', ...words, '-o', page, picture], { stdio: 'inherit' });
    const bytes = fs.statSync(page).size;
    for (const engine of enginesOf(args)) {
      const loads = [];
      const paints = [];
      const memory = [];
      let elements = 0;
      for (let run = 0; run < runs; run += 1) {
        // A fresh browser each run: nothing of the last load is kept.
        const { page: tab, reason } = await open(engine, { width: 1280, height: 800 });
        if (!tab) throw new Error(`${engine}: ${reason}`);
        try {
          await tab.goto(blank);
          await tab.goto(pathToFileURL(page).href, timeout * 1000);
          const shown = await tab.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(() => {
            const navigation = performance.getEntriesByType('navigation')[0];
            done({ load: navigation.loadEventEnd, paint: performance.now(), elements: document.getElementsByTagName('*').length });
          }, 0))));
          loads.push(shown.load);
          paints.push(shown.paint);
          elements = shown.elements;
          memory.push(tab.memory());
        } catch {
          loads.push(Infinity);
          paints.push(Infinity);
        }
        await tab.close();
        if (paints.at(-1) === Infinity) break;  // one that never showed is not tried again
      }
      const mib = memory.length > 0 ? `${Math.round(median(memory))} MiB` : '-';
      console.log(`${engine} ${path.basename(picture)} ${style || '(styled)'}: load ${seconds(median(loads))}, ` +
        `first paint ${seconds(median(paints))} (medians of ${paints.length}), memory ${mib}, ` +
        `${elements} elements, ${(bytes / 1e6).toFixed(1)} MB`);
    }
  }
}
fs.rmSync(dir, { recursive: true, force: true });
