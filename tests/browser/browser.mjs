// Finds Debian's Chromium (or the one QUORVEL_CHROMIUM names) and starts it headless through
// playwright-core. Returns null, with the reason, where there is none.
import fs from 'node:fs';
import path from 'node:path';

export function findChromium() {
  if (process.env.QUORVEL_CHROMIUM) return process.env.QUORVEL_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  return null;
}

export async function launch() {
  const executablePath = findChromium();
  if (!executablePath) return { reason: 'no Chromium on PATH (install chromium, or set QUORVEL_CHROMIUM)' };
  let chromium;
  try {
    ({ chromium } = await import('playwright-core'));
  } catch {
    return { reason: 'playwright-core is not installed (run npm ci in tests/browser)' };
  }
  const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    // Chromium will not start its sandbox as root; anyone else keeps it.
    chromiumSandbox: !asRoot,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  return { browser };
}

// For a test: the browser, or the end of the process where there is none: exit 77 (skipped) with
// one line that says why (the test preset "browser" shows it), or 1 when
// QUORVEL_REQUIRE_BROWSER=1 says the test must run.
export async function launchOrSkip() {
  const { browser, reason } = await launch();
  if (browser) return browser;
  if (process.env.QUORVEL_REQUIRE_BROWSER === '1') {
    console.error(`browser test cannot run: ${reason}`);
    process.exit(1);
  }
  console.log(`SKIPPED: browser test: ${reason}`);
  process.exit(77);
}

// Each check's verdict, a line each (the first ten problems of a failed one), and the end of the
// process with the count: exit 1 when any failed.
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
      process.exit(failures === 0 ? 0 : 1);
    },
  };
}
