// Makes the README's pictures: the real photos in examples/ (rocket.jpg, coffee.jpg), each page
// fitted to 80 columns in the default style and with --fill, as headless Chromium shows them,
// and prints how long each page took to first paint. The screenshots are then kept as 256-colour
// PNGs (convert FILE -colors 256 PNG8:FILE).
// Usage: node screenshot.mjs QUORVEL OUTPUT_FOLDER
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { launch } from './browser.mjs';

const quorvel = path.resolve(process.argv[2]);
const output = path.resolve(process.argv[3]);
const examples = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'examples');
const { browser, reason } = await launch();
if (!browser) throw new Error(reason);

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-shot-'));
const page = await browser.newPage({ viewport: { width: 1000, height: 700 } });
const written = [];
for (const photo of ['rocket', 'coffee']) {
  fs.copyFileSync(path.join(examples, `${photo}.jpg`), path.join(dir, `${photo}.jpg`));
  for (const [suffix, words] of [['page', []], ['fill', ['--fill']]]) {
    const html = path.join(dir, `${photo}-${suffix}.html`);
    execFileSync(quorvel, ['-q', '--width=80', ...words, '-o', html, `${photo}.jpg`], { cwd: dir, stdio: 'inherit' });
    const started = Date.now();
    await page.goto(pathToFileURL(html).href, { waitUntil: 'load' });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))));
    const shown = Date.now() - started;
    const file = `${photo}-${suffix}.png`;
    await page.locator('.q').screenshot({ path: path.join(output, file) });
    written.push(file);
    console.log(`${photo}.jpg ${['--width=80', ...words].join(' ')}: first paint ${shown} ms`);
  }
}
await browser.close();
fs.rmSync(dir, { recursive: true, force: true });
console.log(`wrote ${written.join(', ')} in ${output}`);
