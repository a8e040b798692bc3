// What the browser tests of the page share: the built page served from
// memory on loopback under the program's content security policy, the
// shell's commands forwarded to quillock-command-runner (the real core), the
// shell's facilities answered by fakes inside the page, and Chromium.

import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, relative, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const repoDir = resolve(uiDir, '..');

// The page's policy, with our loopback origin in place of the program's
// two local schemes.
export const CSP = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'";

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

// Builds the page into `outDir` from the current sources.
export function buildPage(outDir) {
  execFileSync(
    process.execPath,
    [join(uiDir, 'node_modules/vite/bin/vite.js'), 'build', '--outDir', outDir, '--emptyOutDir'],
    {
      cwd: uiDir,
      stdio: ['ignore', 'ignore', 'inherit'],
    },
  );
  const files = new Map();
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else files.set('/' + relative(outDir, path).split('\\').join('/'), readFileSync(path));
    }
  };
  walk(outDir);
  // The program stores its icon beside the page.
  const icon = join(repoDir, 'app/icons/quillock-1024.png');
  if (!files.has('/icon.png') && existsSync(icon)) files.set('/icon.png', readFileSync(icon));
  return files;
}

// One quillock-command-runner process: requests are answered in order.
export class CommandRunner {
  #child;
  #waiting = [];

  constructor(binary, configHome) {
    this.#child = spawn(binary, [], {
      env: { ...process.env, XDG_CONFIG_HOME: configHome },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    createInterface({ input: this.#child.stdout }).on('line', (line) => this.#waiting.shift()?.(JSON.parse(line)));
  }

  // Resolves with {ok:true,value} or {ok:false,error}.
  call(cmd, args = {}) {
    return new Promise((resolveReply) => {
      this.#waiting.push(resolveReply);
      this.#child.stdin.write(JSON.stringify({ cmd, args }) + '\n');
    });
  }

  close() {
    this.#child.stdin.end();
  }
}

// Serves the page's files and carries its commands to the runner.
export async function startServer(files, runner) {
  const server = createServer((req, res) => {
    if (req.method === 'POST' && req.url === '/__invoke') {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', async () => {
        const { cmd, args } = JSON.parse(Buffer.concat(chunks).toString('utf8'));
        const reply = await runner.call(cmd, args);
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(reply));
      });
      return;
    }
    const path = req.url === '/' ? '/index.html' : req.url.split('?')[0];
    const body = files.get(path);
    if (req.method !== 'GET' || !body) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {
      'Content-Type': TYPES[extname(path)] ?? 'application/octet-stream',
      'Content-Security-Policy': CSP,
      'Cache-Control': 'no-store',
    });
    res.end(body);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

// The shell's side inside the page: the command bridge over a POST to our
// server, channels, the facility operations answered by fakes that the test
// can set (window.__fakes) and watch (window.__facilityCalls), and alert and
// confirm as the shell gives them (confirm answers asynchronously).
function shellScript() {
  const channels = new Map();
  let nextChannel = 1;
  window.__facilityCalls = [];
  window.__alerts = [];
  window.__confirms = [];
  window.__confirmAnswers = [];
  window.__cspViolations = [];
  window.__fakes = {};
  // How many replies each command has had, for tests that must wait for one.
  window.__replied = {};
  window.__repliedAt = {};
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  const facilities = {
    'dialog.open': () => window.__fakes.open ?? null,
    'dialog.save': () => window.__fakes.save ?? null,
    'dialog.message': () => 'Ok',
    'app.name': () => '匣守星 Quillock',
    'app.version': () => '1.0.2',
    'autostart.is_enabled': () => false,
    'autostart.enable': () => null,
    'autostart.disable': () => null,
  };
  window.__QUILLOCK_IPC__ = {
    async invoke(cmd, args) {
      const plain = JSON.parse(JSON.stringify(args ?? {}));
      if (cmd.includes('.')) {
        window.__facilityCalls.push({ cmd, args: plain });
        const fake = facilities[cmd];
        if (!fake) throw `no fake for ${cmd}`;
        return fake(plain);
      }
      const res = await fetch('/__invoke', { method: 'POST', body: JSON.stringify({ cmd, args: plain }) });
      const reply = await res.json();
      window.__replied[cmd] = (window.__replied[cmd] ?? 0) + 1;
      window.__repliedAt[cmd] = performance.now();
      if (!reply.ok) throw reply.error;
      return reply.value;
    },
    registerChannel(callback) {
      const id = nextChannel++;
      channels.set(id, callback);
      return id;
    },
  };
  window.alert = (text) => {
    window.__alerts.push(String(text));
  };
  window.confirm = (text) => {
    window.__confirms.push(String(text));
    const answer = window.__confirmAnswers.length ? window.__confirmAnswers.shift() : false;
    return new Promise((r) => setTimeout(() => r(answer), 10));
  };
}

export async function launchBrowser(workDir) {
  const userDataDir = join(workDir, 'chromium-profile');
  mkdirSync(userDataDir, { recursive: true });
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport: { width: 900, height: 600 },
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  await context.addInitScript(shellScript);
  return context;
}

export function tempDir(prefix) {
  return mkdtempSync(join(tmpdir(), prefix));
}
