// How long headless Chromium takes to show pages, and the memory it takes: for each picture, its
// page in each markup given, medians of a few loads, each in a fresh tab. "First paint" is the
// first frame after the page's load event, as a user first sees the page.
// Usage: node timings.mjs QUORVEL [--runs=N] [--timeout=SECONDS] [--style="WORDS"]... PICTURE...
// Each --style is one page per picture, made with those option words (default: --markup=classic,
// the styled page, and --fill). Prints one line per picture and style.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { launch } from './browser.mjs';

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
  else pictures.push(path.resolve(arg));
}
if (styles.length === 0) styles.push('--markup=classic', '', '--fill');

const { browser, reason } = await launch();
if (!browser) throw new Error(reason);

// The resident memory of the browser and all its processes (everything this script started), in
// MiB.
function browserMemory() {
  const children = new Map();
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(pid));
    } catch {
      // gone meanwhile
    }
  }
  let kib = 0;
  const visit = (pid) => {
    try {
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      kib += Number((status.match(/VmRSS:\s+(\d+)/) || [0, 0])[1]);
    } catch {
      return;
    }
    for (const child of children.get(pid) || []) visit(child);
  };
  for (const child of children.get(process.pid) || []) visit(child);
  return kib / 1024;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-timings-'));
for (const picture of pictures) {
  for (const style of styles) {
    const page = path.join(dir, 'page.html');
    const words = style.split(' ').filter((word) => word !== '');
    execFileSync(quorvel, ['-q', ...words, '-o', page, picture], { stdio: 'inherit' });
    const bytes = fs.statSync(page).size;
    const times = [];
    const memory = [];
    let elements = 0;
    for (let run = 0; run < runs; run += 1) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const tab = await context.newPage();
      const started = Date.now();
      try {
        await tab.goto(pathToFileURL(page).href, { waitUntil: 'load', timeout: timeout * 1000 });
        await tab.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))));
        times.push(Date.now() - started);
        memory.push(browserMemory());
        elements = await tab.evaluate(() => document.getElementsByTagName('*').length);
      } catch {
        times.push(Infinity);
      }
      await context.close();
      if (times.at(-1) === Infinity) break;  // one that never showed is not tried again
    }
    const time = median(times);
    const shown = time === Infinity ? `> ${timeout} s` : `${(time / 1000).toFixed(2)} s`;
    const mib = memory.length > 0 ? `${Math.round(median(memory))} MiB` : '-';
    console.log(`${path.basename(picture)} ${style || '(styled)'}: first paint ${shown} ` +
      `(medians of ${times.length}), browser memory ${mib}, ${elements} elements, ` +
      `${(bytes / 1e6).toFixed(1)} MB`);
  }
}
await browser.close();
fs.rmSync(dir, { recursive: true, force: true });
