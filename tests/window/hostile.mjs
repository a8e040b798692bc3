// Real-window checks of what a hostile environment or a page that went
// wrong can reach: inspector variables, record texts left in memory after a
// lock, the bridge's key and handler. Run under a private X server:
//
//   xvfb-run -a node hostile.mjs PROGRAM
//
// PROGRAM is the desktop program built with the test pages of pages/.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { closeSync, mkdirSync, openSync, readFileSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import { countInProcess, descendantPids } from "./memory.mjs";
import {
  PROBE_READY,
  TITLE,
  checkRun,
  endProgram,
  freePort,
  homeEnvironment,
  programPid,
  sleep,
  startProbeProgram,
  waitFor,
  windowsNamed,
} from "./program.mjs";

const { program, work, check, finish } = checkRun("hostile", "hostile-environment window tests");

async function startProgram(name, env = {}) {
  const home = join(work, name);
  const app = await startProbeProgram(program, home, { env });
  app.pid = programPid(program, home);
  return app;
}

function listening(port) {
  return new Promise((done) => {
    const socket = connect(port, "127.0.0.1");
    socket.on("connect", () => {
      socket.destroy();
      done(true);
    });
    socket.on("error", () => done(false));
  });
}

// Starts the program by hand (no WebDriver) with `args` and `env`, waits for
// its window, runs `body`, then ends it.
async function byHand(name, args, env, body) {
  const home = join(work, name);
  mkdirSync(home, { recursive: true });
  const stderr = openSync(join(home, "stderr"), "w");
  const child = spawn(program, args, {
    stdio: ["ignore", "ignore", stderr],
    env: { ...process.env, ...homeEnvironment(home), ...env },
  });
  closeSync(stderr);
  let code = null;
  const exited = new Promise((done) => child.on("exit", (c, signal) => done((code = c ?? signal))));
  try {
    // A loaded machine (the whole suite at once) can take the sanitized
    // program well past the usual wait to its first window.
    await waitFor(
      () => {
        if (code !== null)
          throw new Error(`the program ended (${code}): ${readFileSync(join(home, "stderr"), "utf8")}`);
        return windowsNamed(`^${TITLE}$`).length === 1;
      },
      "the window",
      60000,
    );
    await body();
  } finally {
    child.kill("SIGTERM");
    await exited;
  }
}

// ---------------------------------------------------------------------------

await check("inspector variables set at start open no port", async () => {
  const [http, plain, kept] = [await freePort(), await freePort(), await freePort()];
  // Under WebDriver, which hands the program a WEBKIT_INSPECTOR_SERVER of its own.
  const app = await startProgram("inspector", { WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${http}` });
  try {
    await sleep(500);
    assert.equal(await listening(http), false, "WEBKIT_INSPECTOR_HTTP_SERVER under --automation");
  } finally {
    await app.stop();
  }
  await waitFor(() => windowsNamed(`^${TITLE}$`).length === 0, "the window to close");
  // Started as a user would, both variables are dropped.
  await byHand(
    "inspector-plain",
    [],
    { WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${plain}`, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${http}` },
    async () => {
      await sleep(1000);
      assert.equal(await listening(plain), false, "WEBKIT_INSPECTOR_SERVER");
      assert.equal(await listening(http), false, "WEBKIT_INSPECTOR_HTTP_SERVER");
    },
  );
  // The control: with --automation the one WebDriver variable is kept, and
  // WebKit does listen on it; so the checks above can see a port.
  await byHand("inspector-kept", ["--automation"], { WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${kept}` }, async () => {
    await waitFor(() => listening(kept), "the kept inspector port", 5000);
  });
});

await check("page script and frames get neither the bridge's key nor its handler", async () => {
  const app = await startProgram("isolation");
  try {
    // Every hook page script can set on what a bridge in its own world uses.
    const got = await app.script(
      `const done = arguments[arguments.length - 1];
       const seen = [];
       const grab = (v) => { if (typeof v === 'string') seen.push(v); };
       const stringify = JSON.stringify;
       const parse = JSON.parse;
       const dispatch = EventTarget.prototype.dispatchEvent;
       Object.defineProperty(Object.prototype, 'toJSON', { configurable: true, value() {
         for (const k of Object.keys(this)) { seen.push(k); grab(this[k]); }
         return this;
       } });
       JSON.stringify = function (v, ...rest) {
         if (v && typeof v === 'object') for (const k of Object.keys(v)) { seen.push(k); grab(v[k]); }
         return stringify.call(this, v, ...rest);
       };
       JSON.parse = function (text, ...rest) { grab(text); return parse.call(this, text, ...rest); };
       EventTarget.prototype.dispatchEvent = function (e) { grab(e.detail); return dispatch.call(this, e); };
       for (const name of ['quillock-bridge-request', 'quillock-bridge-reply']) {
         document.addEventListener(name, (e) => grab(e.detail), true);
       }
       const handler = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillock);
       window.probe.invoke('app.version', {}).then((version) => {
         delete Object.prototype.toJSON;
         JSON.stringify = stringify;
         JSON.parse = parse;
         EventTarget.prototype.dispatchEvent = dispatch;
         done({ version, handler, seen });
       }, (e) => done({ error: String(e) }));`,
    );
    assert.equal(got.version, "1.0.2", JSON.stringify(got));
    assert.equal(got.handler, "undefined");
    assert.ok(got.seen.length > 0, "the hooks saw the request");
    assert.ok(!got.seen.includes("key"), got.seen.join(" "));
    assert.deepEqual(
      got.seen.filter((s) => /[0-9a-f]{64}/.test(s)),
      [],
    );

    // A frame of the page's own origin: no bridge, no handler, and a request
    // event on its document is heard by nobody.
    await app.session.executeScript(
      `const frame = document.createElement('iframe'); frame.src = '/frame.html'; document.body.appendChild(frame);`,
    );
    await sleep(500);
    await app.session.switchTo().frame(0);
    const framed = await app.script(
      `const done = arguments[arguments.length - 1];
       const replies = [];
       document.addEventListener('quillock-bridge-reply', (e) => replies.push(String(e.detail)));
       document.dispatchEvent(new CustomEvent('quillock-bridge-request', {
         detail: JSON.stringify({ id: 1, cmd: 'copy_to_clipboard', args: { text: 'framed' } }) }));
       const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillock;
       setTimeout(() => done({ origin: self.origin, ipc: typeof window.__QUILLOCK_IPC__, handler: typeof handler, replies }), 500);`,
    );
    await app.session.switchTo().defaultContent();
    assert.deepEqual(framed, { origin: "quillock://localhost", ipc: "undefined", handler: "undefined", replies: [] });
    assert.deepEqual(await app.invoke("get_clipboard_status", {}), [
      "ok",
      { has_copied: false, remaining_seconds: 0, copied_preview: "" },
    ]);
  } finally {
    await app.stop();
  }
});

await check("after a lock no record text stays: no UTF-8 copy in the program, none in the web process", async () => {
  const tag = Math.random().toString(36).slice(2, 10);
  const password = ["Ωmega", "密码", tag].join("-");
  const notes = ["笔记：保管箱", tag].join("-");
  const totp = `JBSWY3DPEHPK3PXP${tag.toUpperCase().replace(/[^A-Z2-7]/g, "Q")}`;
  const texts = [password, notes, totp];
  const app = await startProgram("lock", { QUILLOCK_LOG: "debug" });
  const vault = join(app.home, "vault.qlk");
  try {
    assert.ok(app.pid, "the program's pid");
    // The page makes the record texts itself and reports only whether they
    // came back: what WebDriver carries to and from the page passes through
    // the program too, and would be found there.
    const stored = await app.script(
      `const done = arguments[arguments.length - 1];
       const [tag, vault] = [arguments[0], arguments[1]];
       const invoke = window.probe.invoke;
       const password = ['Ωmega', '密码', tag].join('-');
       const notes = ['笔记：保管箱', tag].join('-');
       const totp = 'JBSWY3DPEHPK3PXP' + tag.toUpperCase().replace(/[^A-Z2-7]/g, 'Q');
       const record = { id: '', title: '银行', username: 'me', password, url: '', notes, totp_secret: totp,
                        folder: '', attachment_path: null, created_at: 0, updated_at: 0 };
       (async () => {
         await invoke('create_vault', { path: vault, masterPassword: 'master 密码 1' });
         await invoke('open_vault', { path: vault, masterPassword: 'master 密码 1' });
         await invoke('add_record', { record });
         let same = true;
         for (let i = 0; i < 3; i++) {
           const records = await invoke('get_records', {});
           same = same && records[0].password === password && records[0].notes === notes;
         }
         return same;
       })().then(done, (e) => done(String(e)));`,
      tag,
      vault,
    );
    assert.equal(stored, true);
    const webBefore = descendantPids(app.pid, "WebKitWebProces");
    assert.equal(webBefore.length, 1, "one web process");
    const mainBefore = countInProcess(app.pid, texts);
    const pageBefore = countInProcess(webBefore[0], texts);
    // The control: the scan finds what is there.
    assert.ok(pageBefore[password].utf8 + pageBefore[password].utf16 > 0, JSON.stringify(pageBefore));

    const locked = Date.now();
    // Sent after the script has returned: the process it runs in is about to end.
    await app.session.executeScript("setTimeout(() => window.probe.invoke('lock_vault', {}), 100); return true;");
    let webAfter = [];
    await waitFor(() => {
      webAfter = descendantPids(app.pid, "WebKitWebProces").filter((p) => !webBefore.includes(p));
      return webAfter.length === 1;
    }, "a new web process");
    const restartMs = Date.now() - locked;
    // The page's session ended with its process; the program runs on.
    let sessionSurvived;
    try {
      sessionSurvived = (await app.session.executeScript(PROBE_READY)) === true;
    } catch (e) {
      sessionSurvived = `no (${String(e.name || e).slice(0, 60)})`;
    }
    await sleep(1000);
    const mainAfter = countInProcess(app.pid, texts);
    const pageAfter = countInProcess(webAfter[0], texts);
    const reload = /page restarted in a new web process in (\d+) ms/.exec(app.stdout());
    const held = /the main loop was held (\d+) us/.exec(app.stdout());
    console.log(
      `     figures: new web process after ${restartMs} ms, page loaded in it ${reload ? reload[1] : "?"} ms ` +
        `after the old one was ended (main loop held ${held ? held[1] : "?"} us); ` +
        `WebDriver session survives: ${sessionSurvived}\n` +
        `     main process before lock ${JSON.stringify(mainBefore)}\n` +
        `     main process after lock  ${JSON.stringify(mainAfter)}\n` +
        `     web process before lock  ${JSON.stringify(pageBefore)}\n` +
        `     web process after lock   ${JSON.stringify(pageAfter)}`,
    );
    assert.deepEqual(
      descendantPids(app.pid, "WebKitWebProces").filter((p) => webBefore.includes(p)),
      [],
      "the old web process is gone",
    );
    for (const text of [password, notes])
      assert.equal(mainAfter[text].utf8, 0, `UTF-8 copies of ${text} in the program`);
    for (const text of texts)
      assert.deepEqual(pageAfter[text], { utf8: 0, utf16: 0 }, `copies of ${text} in the web process`);
  } finally {
    await endProgram(app);
  }
});

await finish();
