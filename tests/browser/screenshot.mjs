// Makes the README's pictures: examples/sunset.bmp scaled up, and the page quorvel makes of it as
// headless Chromium shows it. Usage: node screenshot.mjs QUORVEL OUTPUT_FOLDER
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
fs.copyFileSync(path.join(examples, 'sunset.bmp'), path.join(dir, 'sunset.bmp'));
execFileSync(quorvel, ['sunset.bmp'], { cwd: dir, stdio: 'ignore' });

const page = await browser.newPage({ viewport: { width: 720, height: 400 } });
// A page of its own beside the picture: a file:// image does not load into about:blank.
fs.writeFileSync(path.join(dir, 'picture.html'), `<body style="margin:0;background:#000">
  <img id="picture" src="sunset.bmp" style="width:480px;image-rendering:pixelated;display:block">`);
await page.goto(pathToFileURL(path.join(dir, 'picture.html')).href);
await page.waitForFunction(() => document.getElementById('picture').complete);
await page.locator('#picture').screenshot({ path: path.join(output, 'sunset.png') });

await page.goto(pathToFileURL(path.join(dir, 'sunset.html')).href);
await page.screenshot({ path: path.join(output, 'sunset-page.png'), fullPage: true });
await browser.close();
fs.rmSync(dir, { recursive: true, force: true });
console.log(`wrote ${path.join(output, 'sunset.png')} and ${path.join(output, 'sunset-page.png')}`);
