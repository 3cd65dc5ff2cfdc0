// Makes the README's pictures: examples/sunset.bmp scaled up, and the page quorvel makes of it as
// headless Chromium shows it; a photo-sized picture (drawn here, 1600 x 1000) beside its page
// fitted to 160 columns, with the time Chromium took to load that page; and the real photo
// examples/rocket.jpg, read from its JPEG, fitted to 128 columns (the README shows the JPEG itself
// beside it; the screenshot is then kept as a 256-colour PNG, convert -colors 256 PNG8:).
// Usage: node screenshot.mjs QUORVEL OUTPUT_FOLDER
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { bmp } from './bmp.mjs';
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

// A sky, a sun and two hills, at a photo's size.
const [width, height] = [1600, 1000];
const rows = Array.from({ length: height }, (_, y) =>
  Array.from({ length: width }, (_, x) => {
    const sun = (x - 1150) ** 2 + (y - 300) ** 2 < 130 ** 2;
    const far = y > 620 + 90 * Math.sin(x / 260);
    const near = y > 760 + 60 * Math.sin(x / 170 + 2);
    if (near) return ((40 + (y % 7)) << 16) | ((110 + (x % 13)) << 8) | 40;
    if (far) return (60 << 16) | (140 << 8) | 70;
    if (sun) return (255 << 16) | (220 << 8) | 90;
    const t = y / height;
    return (Math.round(40 + 200 * t) << 16) | (Math.round(90 + 80 * t) << 8) | Math.round(200 - 60 * t);
  }),
);
fs.writeFileSync(path.join(dir, 'photo.bmp'), bmp({ bits: 24, rows }));
execFileSync(quorvel, ['-q', '--width=160', 'photo.bmp'], { cwd: dir, stdio: 'ignore' });
fs.writeFileSync(path.join(dir, 'photo-picture.html'), `<body style="margin:0;background:#000">
  <img id="picture" src="photo.bmp" style="width:640px;display:block">`);
await page.setViewportSize({ width: 1100, height: 700 });
await page.goto(pathToFileURL(path.join(dir, 'photo-picture.html')).href);
await page.waitForFunction(() => document.getElementById('picture').complete);
await page.locator('#picture').screenshot({ path: path.join(output, 'photo.png') });
const started = Date.now();
await page.goto(pathToFileURL(path.join(dir, 'photo.html')).href, { waitUntil: 'load' });
const loaded = Date.now() - started;
await page.screenshot({ path: path.join(output, 'photo-page.png'), fullPage: true });
console.log(`photo.html (1600 x 1000 fitted to 160 columns) loaded in ${loaded} ms`);

fs.copyFileSync(path.join(examples, 'rocket.jpg'), path.join(dir, 'rocket.jpg'));
execFileSync(quorvel, ['-q', '--width=128', 'rocket.jpg'], { cwd: dir, stdio: 'ignore' });
await page.goto(pathToFileURL(path.join(dir, 'rocket.html')).href, { waitUntil: 'load' });
await page.screenshot({ path: path.join(output, 'rocket-page.png'), fullPage: true });
await browser.close();
fs.rmSync(dir, { recursive: true, force: true });
console.log(
  `wrote sunset.png, sunset-page.png, photo.png, photo-page.png and rocket-page.png in ${output}`,
);
