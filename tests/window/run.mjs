// Real-window tests of the desktop program: WebKitWebDriver starts the
// program with --automation and selenium-webdriver drives its page. Run under
// a private X server:
//
//   xvfb-run -a node run.mjs PROGRAM
//
// PROGRAM is the desktop program built with the test pages of pages/.

import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { facilityCases } from "./facilities.mjs";
import { IDENTIFIER, TITLE, checkRun, sleep, startProbeProgram, waitFor } from "./program.mjs";

const { program, work, check, finish } = checkRun("run", "window tests");

// One run of the program in a home of its own below the work folder.
const startProgram = (name, { settings = null, env = {}, program: binary = program } = {}) =>
  startProbeProgram(binary, join(work, name), { settings, env });

// ---------------------------------------------------------------------------

const lastVault = join(work, "last", "vault.qlk");
const app = await startProgram("main", {
  settings: JSON.stringify({
    general: {
      lock_timeout_minutes: 5,
      clipboard_clear_seconds: 30,
      theme: "dark",
      auto_start: false,
      minimize_to_tray: true,
      last_vault_path: lastVault,
      vault_name: "默认保险库",
    },
  }),
});

await check("settings of config.json are in place right after start", async () => {
  assert.deepEqual(await app.invoke("get_last_vault_path", {}), ["ok", lastVault]);
});

await check("command round trips give exact replies and error texts", async () => {
  const cases = [
    ["is_unlocked", {}, ["ok", false]],
    ["is_unlocked", { unrelated: 1, more: [1, 2] }, ["ok", false]],
    ["lock_vault", {}, ["ok", null]],
    ["get_records", {}, ["err", "保险库已锁定"]],
    [
      "open_vault",
      {},
      ["err", "invalid args `path` for command `open_vault`: command open_vault missing required key path"],
    ],
    [
      "delete_record",
      { id: null },
      ["err", "invalid args `id` for command `delete_record`: invalid type: null, expected a string"],
    ],
    [
      "copy_to_clipboard",
      { text: "x", clearSeconds: -1 },
      ["err", "invalid args `clearSeconds` for command `copy_to_clipboard`: invalid value: integer `-1`, expected u64"],
    ],
    ["Get_Records", {}, ["err", "Command Get_Records not found"]],
    ["is_unlocked ", {}, ["err", "Command is_unlocked  not found"]],
    ["generate_password", { length: 12, useSymbols: false }, null],
  ];
  for (const [cmd, args, expected] of cases) {
    const got = await app.invoke(cmd, args);
    if (expected === null) {
      assert.equal(got[0], "ok", cmd);
      assert.match(got[1], /^[A-Za-z0-9]{12}$/, cmd);
    } else {
      assert.deepEqual(got, expected, `${cmd} ${JSON.stringify(args)}`);
    }
  }
});

await check("the shell's own operations and the capability", async () => {
  const cases = [
    ["app.version", ["ok", "1.0.2"]],
    ["app.name", ["ok", TITLE]],
    ["fs.write_file", ["err", "operation `fs.write_file` is not allowed in window `main`"]],
    ["dialog.ask", ["err", "operation `dialog.ask` is not allowed in window `main`"]],
    ["shell.execute", ["err", "operation `shell.execute` is not allowed in window `main`"]],
  ];
  for (const [cmd, expected] of cases) assert.deepEqual(await app.invoke(cmd, {}), expected, cmd);
});

await check("a request without the run's key, or from a frame, runs nothing", async () => {
  // The handler lives in the bridge's own script world: the page's world
  // cannot post to it at all (what reaches it without the key is refused,
  // tests/shell/bridge_test.cpp).
  const forged = await app.script(
    `const done = arguments[arguments.length - 1];
     const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillock;
     if (!handler) return done('no handler');
     const post = (body) => handler.postMessage(body).then(String, (e) => 'threw ' + e);
     Promise.all([
       post(JSON.stringify({ cmd: 'copy_to_clipboard', args: { text: 'forged' } })),
       post(JSON.stringify({ key: 'guess', cmd: 'copy_to_clipboard', args: { text: 'forged' } })),
       post('not json'),
     ]).then(done);`,
  );
  assert.equal(forged, "no handler");
  // A frame of the page's own origin and a sandboxed one (an opaque origin)
  // get no bridge, and what they post without the key is refused.
  const frames = [];
  for (const sandbox of [null, "allow-scripts"]) {
    await app.session.executeScript(
      `const frame = document.createElement('iframe');
       if (arguments[0]) frame.setAttribute('sandbox', arguments[0]);
       frame.src = '/frame.html';
       document.body.appendChild(frame);`,
      sandbox,
    );
  }
  await sleep(500);
  for (const index of [0, 1]) {
    await app.session.switchTo().frame(index);
    frames.push(
      await app.script(
        `const done = arguments[arguments.length - 1];
         const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillock;
         const sent = handler
           ? handler.postMessage(JSON.stringify({ cmd: 'copy_to_clipboard', args: { text: 'framed' } })).then(String, () => 'threw')
           : Promise.resolve('no handler');
         sent.then((reply) => done(String(self.origin) + ' ' + typeof window.__QUILLOCK_IPC__ + ' ' + reply));`,
      ),
    );
    await app.session.switchTo().defaultContent();
  }
  assert.match(frames[0], /^quillock:\/\/localhost undefined (erequest refused|threw|no handler)$/);
  assert.match(frames[1], /^null undefined (erequest refused|threw|no handler)$/);
  assert.deepEqual(await app.invoke("get_clipboard_status", {}), [
    "ok",
    { has_copied: false, remaining_seconds: 0, copied_preview: "" },
  ]);
});

await check("the content security policy blocks inline script and eval", async () => {
  assert.equal(await app.session.executeScript("return window.inlineRan === undefined"), true);
  assert.equal(await app.session.executeScript("return window.probe.evalRuns()"), false);
});

await check("stored files are served with their type; unknown paths give 404", async () => {
  const got = await app.script(
    `const done = arguments[arguments.length - 1];
     Promise.all(['/probe.js', '/index.html', '/missing.js', '/shell/core.js'].map((p) =>
       fetch(p).then((r) => [p, r.status, r.headers.get('content-type'), r.headers.get('content-security-policy')])))
       .then(done, (e) => done(String(e)));`,
  );
  assert.deepEqual(got[0].slice(0, 3), ["/probe.js", 200, "text/javascript"]);
  assert.equal(got[0][3], null);
  assert.equal(got[1][1], 200);
  assert.match(got[1][2], /^text\/html/);
  assert.match(
    got[1][3],
    /^default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: asset: quillock:\/\/localhost; connect-src 'self' ipc: quillock-ipc:\/\/localhost https:\/\/[^ ;]+; script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+$/,
  );
  assert.equal(got[2][1], 404);
  assert.equal(got[3][1], 200);
});

await check("the view stays on the program's page and opens no window", async () => {
  await app.session.executeScript(
    "window.open('https://example.invalid/'); location.href = 'https://example.invalid/';",
  );
  await sleep(500);
  assert.equal(await app.session.getCurrentUrl(), "quillock://localhost/index.html");
  assert.equal((await app.session.getAllWindowHandles()).length, 1);
  await app.session.executeScript("location.href = 'file:///etc/passwd';");
  await sleep(300);
  assert.equal(await app.session.getCurrentUrl(), "quillock://localhost/index.html");
});

await check("the window: title, 900 x 600", async () => {
  const ids = execFileSync("xdotool", ["search", "--name", `^${TITLE}$`], { encoding: "utf8" })
    .trim()
    .split("\n");
  assert.equal(ids.length, 1);
  const geometry = execFileSync("xdotool", ["getwindowgeometry", ids[0]], { encoding: "utf8" });
  assert.match(geometry, /Geometry: 900x600/);
});

await check("copy_to_clipboard reaches other programs with the secret hint, and is cleared", async () => {
  const xclip = (...args) => spawnSync("xclip", ["-o", "-selection", "clipboard", ...args], { encoding: "utf8" });
  assert.deepEqual(await app.invoke("copy_to_clipboard", { text: "s3cret 密码", clearSeconds: 2 }), ["ok", null]);
  assert.equal(xclip().stdout, "s3cret 密码");
  assert.match(xclip("-t", "TARGETS").stdout, /^x-kde-passwordManagerHint$/m);
  assert.equal(xclip("-t", "x-kde-passwordManagerHint").stdout, "secret");
  await waitFor(() => xclip().stdout === "", "the clipboard to be cleared", 6000);
});

await check("closing the window with a vault open exits 0 and changes nothing", async () => {
  const vault = join(work, "close", "vault.qlk");
  mkdirSync(join(work, "close"), { recursive: true });
  assert.deepEqual(await app.invoke("create_vault", { path: vault, masterPassword: "master 密码 1" }), ["ok", null]);
  assert.deepEqual(await app.invoke("open_vault", { path: vault, masterPassword: "master 密码 1" }), ["ok", null]);
  assert.deepEqual(await app.invoke("is_unlocked", {}), ["ok", true]);
  const before = readFileSync(vault);
  await app.session.close(); // the view's close request closes the window
  await waitFor(() => app.exitCode() !== null, "the program to exit");
  assert.equal(app.exitCode(), 0);
  assert.deepEqual(readFileSync(vault), before);
  assert.equal(app.stdout(), "");
});
await app.stop();

// ---------------------------------------------------------------------------

const fresh = await startProgram("fresh");
await check("no settings file: the defaults", async () => {
  assert.deepEqual(await fresh.invoke("get_last_vault_path", {}), ["ok", ""]);
  assert.deepEqual(await fresh.invoke("get_config", {}), [
    "ok",
    {
      general: {
        lock_timeout_minutes: 5,
        clipboard_clear_seconds: 30,
        theme: "dark",
        auto_start: false,
        minimize_to_tray: true,
        last_vault_path: "",
        vault_name: "默认保险库",
      },
    },
  ]);
});
await fresh.stop();

await check("no display: the failure text and a non-zero code", async () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawnSync(program, [], { env, encoding: "utf8" });
  assert.notEqual(run.status, 0);
  assert.match(run.stderr, /^error while running quillock: \S/);
  assert.equal(run.stdout, "");
});

await facilityCases({ startProgram, check, waitFor, work, program, TITLE, IDENTIFIER });

await finish();
