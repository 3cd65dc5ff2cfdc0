// Pictures of pages to look at, as the browser engines show them.
//   node screenshot.mjs QUORVEL OUTPUT_FOLDER
//     the README's pictures: the real photos in examples/ (rocket.jpg, coffee.jpg), each page
//     fitted to 80 columns, filled (the default) and with --no-fill, as headless Chromium shows
//     them.
//     They are then kept as 256-colour PNGs (convert FILE -colors 256 PNG8:FILE).
//   node screenshot.mjs QUORVEL OUTPUT_FOLDER --engines [--engine=NAME]... PHOTO
//     for each kind of page of PHOTO (fitted to 80 columns, filled on black, white and #336699,
//     the digits alone on black and white,
//     fitted to the window with and without --width, at its own size, classic, its stored colours
//     with --no-profile), one picture:
//     the photo, then the page in each engine, side by side at the same width.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { PNG } from 'pngjs';

import { enginesOf, open } from './browser.mjs';

const args = process.argv.slice(2);
const quorvel = path.resolve(args[0]);
const output = path.resolve(args[1]);
const examples = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'examples');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-shot-'));

// The part of a screenshot that shows the picture (the .q element), in device pixels.
async function shoot(page, html) {
  await page.goto(pathToFileURL(html).href);
  const box = await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(() => {
    const q = document.querySelector('.q') || document.body;
    const r = q.getBoundingClientRect();
    done({ x: r.left, y: r.top, w: Math.min(r.width, innerWidth - r.left), h: Math.min(r.height, innerHeight - r.top) });
  }, 0))));
  const shot = PNG.sync.read(await page.screenshot());
  // Of what the window shows: a page wider or taller than the window is cut there.
  const scale = shot.width / (await page.evaluate(() => innerWidth));
  const [x, y] = [Math.round(box.x * scale), Math.round(box.y * scale)];
  const crop = new PNG({ width: Math.min(shot.width - x, Math.round(box.w * scale)), height: Math.min(shot.height - y, Math.round(box.h * scale)) });
  PNG.bitblt(shot, crop, x, y, crop.width, crop.height, 0, 0);
  return crop;
}

// `pictures` side by side, each scaled (box means) to `width`, on grey.
function sideBySide(pictures, width) {
  const scaled = pictures.map((p) => {
    const f = p.width / width;
    const height = Math.round(p.height / f);
    const out = new PNG({ width, height });
    for (let y = 0; y < height; y += 1) {
      for (let x = 0; x < width; x += 1) {
        const sum = [0, 0, 0];
        let n = 0;
        for (let sy = Math.floor(y * f); sy < Math.min(p.height, Math.ceil((y + 1) * f)); sy += 1) {
          for (let sx = Math.floor(x * f); sx < Math.min(p.width, Math.ceil((x + 1) * f)); sx += 1) {
            const at = (sy * p.width + sx) * 4;
            sum[0] += p.data[at];
            sum[1] += p.data[at + 1];
            sum[2] += p.data[at + 2];
            n += 1;
          }
        }
        const at = (y * width + x) * 4;
        for (let c = 0; c < 3; c += 1) out.data[at + c] = n > 0 ? Math.round(sum[c] / n) : 0;
        out.data[at + 3] = 255;
      }
    }
    return out;
  });
  const gap = 8;
  const sheet = new PNG({ width: scaled.length * (width + gap) - gap, height: Math.max(...scaled.map((p) => p.height)) });
  sheet.data.fill(128);
  scaled.forEach((p, i) => PNG.bitblt(p, sheet, 0, 0, p.width, p.height, i * (width + gap), 0));
  return sheet;
}

if (args.includes('--engines')) {
  const photo = path.resolve(args.filter((a) => !a.startsWith('--')).at(-1));
  const name = path.basename(photo).replace(/\.[^.]*$/, '');
  // The photo itself, as the browser draws it, first on each sheet.
  const photoPage = path.join(dir, 'photo.html');
  fs.writeFileSync(photoPage, `<!DOCTYPE html><body style="margin:0"><img class="q" style="display:block;width:960px" src="${pathToFileURL(photo).href}">`);
  const kinds = {
    default: ['--width=80'],
    white: ['--width=80', '--background=white'],
    '336699': ['--width=80', '--background=#336699'],
    'no-fill': ['--width=80', '--no-fill'],
    'no-fill-white': ['--width=80', '--no-fill', '--background=white'],
    'fit-window': ['--fit-window'],
    'fit-window-80': ['--fit-window', '--width=80'],
    'own-size': [],
    classic: ['--markup=classic', '--width=80'],
    // The stored colours, where a photo carries a colour profile: what the page drew before.
    'no-profile': ['--width=80', '--no-profile'],
  };
  const engines = enginesOf(args);
  const pages = {};
  let original = null;
  for (const engine of engines) {
    const { page, reason } = await open(engine, { width: 1100, height: 800 });
    if (!page) throw new Error(`${engine}: ${reason}`);
    original ||= await shoot(page, photoPage);
    for (const [kind, words] of Object.entries(kinds)) {
      const html = path.join(dir, `${kind}.html`);
      execFileSync(quorvel, ['-q', ...words, '-o', html, photo]);
      (pages[kind] ||= []).push(await shoot(page, html));
    }
    await page.close();
  }
  for (const [kind, shots] of Object.entries(pages)) {
    const file = path.join(output, `${name}-${kind}.png`);
    fs.writeFileSync(file, PNG.sync.write(sideBySide([original, ...shots], 540)));
    console.log(`wrote ${file}: the photo, ${engines.join(', ')}`);
  }
} else {
  const { page, reason } = await open('chromium', { width: 1000, height: 700 });
  if (!page) throw new Error(reason);
  for (const photo of ['rocket', 'coffee']) {
    fs.copyFileSync(path.join(examples, `${photo}.jpg`), path.join(dir, `${photo}.jpg`));
    for (const [suffix, words] of [['fill', []], ['page', ['--no-fill']]]) {
      const html = path.join(dir, `${photo}-${suffix}.html`);
      execFileSync(quorvel, ['-q', '--width=80', ...words, '-o', html, `${photo}.jpg`], { cwd: dir, stdio: 'inherit' });
      const file = path.join(output, `${photo}-${suffix}.png`);
      fs.writeFileSync(file, PNG.sync.write(await shoot(page, html)));
      console.log(`wrote ${file}`);
    }
  }
  await page.close();
}
fs.rmSync(dir, { recursive: true, force: true });
