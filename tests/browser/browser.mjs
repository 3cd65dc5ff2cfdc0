// The three browser engines the pages are checked in, each behind one small interface:
//   Chromium: Debian's chromium (or QUORVEL_CHROMIUM) through playwright-core;
//   Firefox: Debian's firefox-esr (or QUORVEL_FIREFOX) through puppeteer-core over WebDriver BiDi;
//   WebKit: WebKitGTK through python3-gi (webkit_driver.py) under xvfb-run.
// open(engine, {width, height, scale}) gives { page } or { reason } where the engine cannot be
// had; a page has goto(url), reload(), resize(width, height), evaluate(fn, arg), screenshot()
// (the window as a PNG, at `scale` device pixels a CSS pixel), pdf(path) (A4) and close().
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

export const engines = ['chromium', 'firefox', 'webkit'];

const here = path.dirname(fileURLToPath(import.meta.url));
const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;

function onPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  return null;
}

export function findChromium() {
  return process.env.QUORVEL_CHROMIUM || onPath(['chromium', 'chromium-browser', 'google-chrome']);
}

async function openChromium({ width, height, scale }) {
  const executablePath = findChromium();
  if (!executablePath) return { reason: 'no Chromium on PATH (install chromium, or set QUORVEL_CHROMIUM)' };
  let chromium;
  try {
    ({ chromium } = await import('playwright-core'));
  } catch {
    return { reason: 'playwright-core is not installed (run npm ci in tests/browser)' };
  }
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    // Chromium will not start its sandbox as root; anyone else keeps it.
    chromiumSandbox: !asRoot,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: scale });
  const page = await context.newPage();
  return {
    page: {
      goto: (url, timeout = 120000) => page.goto(url, { waitUntil: 'load', timeout }),
      reload: () => page.reload({ waitUntil: 'load' }),
      resize: (w, h) => page.setViewportSize({ width: w, height: h }),
      evaluate: (fn, arg) => page.evaluate(fn, arg),
      screenshot: () => page.screenshot(),
      pdf: (file) => page.pdf({ path: file, format: 'A4' }),
      memory: () => processMemory(process.pid),
      close: () => browser.close(),
    },
  };
}

async function openFirefox({ width, height, scale }) {
  const executablePath = process.env.QUORVEL_FIREFOX || onPath(['firefox-esr', 'firefox']);
  if (!executablePath) return { reason: 'no Firefox on PATH (install firefox-esr, or set QUORVEL_FIREFOX)' };
  let puppeteer;
  try {
    puppeteer = (await import('puppeteer-core')).default;
  } catch {
    return { reason: 'puppeteer-core is not installed (run npm ci in tests/browser)' };
  }
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath,
    headless: true,
    extraPrefsFirefox: { 'network.dns.disableIPv6': true },
  });
  const page = await browser.newPage();
  const resize = (w, h) => page.setViewport({ width: w, height: h, deviceScaleFactor: scale });
  await resize(width, height);
  return {
    page: {
      goto: (url, timeout = 120000) => page.goto(url, { waitUntil: 'load', timeout }),
      reload: () => page.reload({ waitUntil: 'load' }),
      resize,
      evaluate: (fn, arg) => page.evaluate(fn, arg),
      screenshot: async () => Buffer.from(await page.screenshot()),
      // Without a paper format the page comes out in centimetres, not inches.
      pdf: (file) => page.pdf({ path: file, format: 'A4', printBackground: true }),
      memory: () => processMemory(process.pid),
      close: () => browser.close(),
    },
  };
}

// The Python that has the GObject bindings: Debian's, which a python3 earlier on PATH may hide.
function findGiPython() {
  for (const python of ['/usr/bin/python3', onPath(['python3'])].filter(Boolean)) {
    const probe = spawnSync(python, ['-c', "import gi; gi.require_version('WebKit2', '4.1')"]);
    if (probe.status === 0) return python;
  }
  return null;
}

async function openWebKit({ width, height, scale }) {
  const python = findGiPython();
  if (!python) return { reason: 'no WebKitGTK for Python (install python3-gi, python3-gi-cairo and gir1.2-webkit2-4.1)' };
  if (!onPath(['xvfb-run'])) return { reason: 'no xvfb-run (install xvfb and xauth)' };
  const child = spawn('xvfb-run', ['-a', python, path.join(here, 'webkit_driver.py'), String(width), String(height)], {
    env: { ...process.env, GDK_SCALE: String(scale), GDK_BACKEND: 'x11', WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
    stdio: ['pipe', 'pipe', 'inherit'],
    detached: true,
  });
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const answer = async () => {
    const { value, done } = await lines.next();
    if (done) throw new Error('the WebKit driver ended');
    const reply = JSON.parse(value);
    if ('error' in reply) throw new Error(`WebKit: ${reply.error}`);
    return reply.ok;
  };
  const ask = (request) => {
    child.stdin.write(`${JSON.stringify(request)}\n`);
    return answer();
  };
  try {
    await answer();
  } catch (error) {
    return { reason: `WebKitGTK did not start: ${error.message}` };
  }
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-webkit-'));
  const evaluate = (fn, arg) => ask({ op: 'evaluate', body: `return await (${fn})(${JSON.stringify(arg ?? null)});` });
  return {
    page: {
      goto: (url) => ask({ op: 'goto', url }),
      reload: () => ask({ op: 'reload' }),
      // GTK gives the view its size in its own time: until the page sees it, it is not done.
      resize: async (w, h) => {
        await ask({ op: 'resize', width: w, height: h });
        await evaluate((size) => new Promise((done) => {
          const started = performance.now();
          const check = () => (innerWidth === size.w && innerHeight === size.h) || performance.now() - started > 5000
            ? done() : setTimeout(check, 20);
          check();
        }), { w, h });
      },
      evaluate,
      screenshot: async () => {
        const file = path.join(scratch, 'shot.png');
        await ask({ op: 'screenshot', path: file });
        return fs.readFileSync(file);
      },
      pdf: (file) => ask({ op: 'pdf', path: path.resolve(file) }),
      memory: () => processMemory(child.pid),
      close: async () => {
        child.stdin.end();
        await new Promise((done) => child.once('exit', done));
        fs.rmSync(scratch, { recursive: true, force: true });
      },
    },
  };
}

export async function open(engine, size = {}) {
  const options = { width: 1280, height: 800, scale: 1, ...size };
  const opener = { chromium: openChromium, firefox: openFirefox, webkit: openWebKit }[engine];
  if (!opener) throw new Error(`no engine ${engine} (${engines.join(', ')})`);
  try {
    return await opener(options);
  } catch (error) {
    // A browser that is there but will not start is as good as none, and says why.
    return { reason: `${engine} did not start: ${error.message.split('\n')[0]}` };
  }
}

// The resident memory, in MiB, of every process below `root` (the browser and its helpers).
export function processMemory(root) {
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
  const visit = (pid, self) => {
    if (!self) {
      try {
        const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
        kib += Number((status.match(/VmRSS:\s+(\d+)/) || [0, 0])[1]);
      } catch {
        return;
      }
    }
    for (const child of children.get(pid) || []) visit(child, false);
  };
  visit(root, root === process.pid);
  return kib / 1024;
}

// For a test: the engine's page, or, where the engine cannot be had, null with one line that says
// why (the test preset "browser" shows it), or the end of the process when QUORVEL_REQUIRE_BROWSER=1
// says every engine must run.
export async function openOrSkip(engine, size) {
  const { page, reason } = await open(engine, size);
  if (page) return page;
  if (process.env.QUORVEL_REQUIRE_BROWSER === '1') {
    console.error(`browser test cannot run in ${engine}: ${reason}`);
    process.exit(1);
  }
  console.log(`SKIPPED: ${engine}: ${reason}`);
  return null;
}

// The engines named on the command line (--engine=NAME, any number), or all three.
export function enginesOf(args) {
  const named = args.filter((a) => a.startsWith('--engine=')).map((a) => a.slice(9));
  return named.length > 0 ? named : engines;
}

// Each check's verdict, a line each (the first ten problems of a failed one), and the end of the
// process with the count: exit 1 when any failed, 77 (skipped) when nothing could be checked.
export function reporter() {
  let failures = 0;
  let checked = 0;
  return {
    report(label, problems) {
      checked += 1;
      if (problems.length > 0) {
        failures += 1;
        console.log(`FAIL ${label}\n  ${problems.slice(0, 10).join('\n  ')}`);
      } else {
        console.log(`ok   ${label}`);
      }
    },
    finish() {
      console.log(`${checked - failures} passed, ${failures} failed`);
      process.exit(failures > 0 ? 1 : checked === 0 ? 77 : 0);
    },
  };
}
