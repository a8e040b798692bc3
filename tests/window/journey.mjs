// The real program's page in its real window, driven through WebKitWebDriver,
// for what only the window has: the program's name through the bridge, a
// lock that ends the page's process, the vault file chosen through the
// native open chooser, a password and a generated one read back from the X
// clipboard, a delete answered in the native confirm box (with xdotool),
// start at login, exports through the native save chooser, the update check,
// download and install against a loopback update server, what a new start
// offers, and what a lock keeps and closes (the draft and the view come
// back, a draft the bridge cannot read does not stop the lock, the old
// page's boxes and choosers go with it). The page's own flows (create, add, search, edit, lock and
// unlock, switch, generator, audit, settings) are the browser journey's
// (ui/tests/journey/run.mjs). Screenshots go to SCREENSHOT_DIR. Run under a
// private X server:
//
//   xvfb-run -a node journey.mjs PROGRAM UPDATE_PORT UPDATE_KEY SCREENSHOT_DIR
//
// PROGRAM is quillock-journey: the real program whose update endpoint is
// http://127.0.0.1:UPDATE_PORT and whose update key is the public half of
// the minisign key UPDATE_KEY (app/CMakeLists.txt).

import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { By, Key } from "selenium-webdriver";
import { countInProcess, descendantPids } from "./memory.mjs";
import {
  IDENTIFIER,
  TITLE,
  answerWindow,
  endProgram,
  removeWork,
  programPid,
  sleep,
  startProgram,
  waitFor,
  windowsNamed,
  xdotool,
} from "./program.mjs";

const [program, portText, updateKey, screenshotDir] = process.argv.slice(2);
if (!program || !portText || !updateKey || !screenshotDir) {
  console.error("usage: node journey.mjs PROGRAM UPDATE_PORT UPDATE_KEY SCREENSHOT_DIR");
  process.exit(2);
}
mkdirSync(screenshotDir, { recursive: true });

const MASTER = "journey 主密码 2026";
const SECRET = "JBSWY3DPEHPK3PXP";
// No session bus (nothing of the journey needs one, and none is started),
// the file chooser's settings kept in memory, and no shader cache, which the
// web process may still be writing after the program has ended.
const QUIET_DESKTOP = {
  GSETTINGS_BACKEND: "memory",
  DBUS_SESSION_BUS_ADDRESS: "disabled:",
  MESA_SHADER_CACHE_DISABLE: "true",
};
const MAIN_LAYOUT = "return document.querySelector('.main-layout') !== null";

const work = mkdtempSync(join(tmpdir(), "quillock-journey-"));
const home = join(work, "home");
const vaultPath = join(work, "journey.qldb");

const started = Date.now();
function step(name) {
  console.log(`journey: ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
}

// ---------------------------------------------------------------------------
// The update server, on the loopback port compiled into the program. What it
// answers for the endpoint is set by the steps below; the package is served
// in four pieces with a pause between them.

const ENDPOINT = "/downloads/quillock/latest.json";
const PACKAGE = "/downloads/quillock/quillock-1.0.3.run";
const requests = [];
const served = { latest: { status: 204 }, package: Buffer.alloc(0) };
const updateServer = createServer(async (req, res) => {
  requests.push([req.url, req.headers.accept, req.headers["user-agent"]]);
  if (req.url === ENDPOINT && served.latest.body !== undefined) {
    res.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify(served.latest.body));
  } else if (req.url === ENDPOINT) {
    res.writeHead(served.latest.status).end();
  } else if (req.url === PACKAGE) {
    const body = served.package;
    res.writeHead(200, { "Content-Length": body.length, "Content-Type": "application/octet-stream" });
    const piece = body.length / 4;
    for (let at = 0; at < body.length; at += piece) {
      res.write(body.subarray(at, at + piece));
      await sleep(200);
    }
    res.end();
  } else {
    res.writeHead(404).end();
  }
});
await new Promise((done, fail) => {
  updateServer.once("error", (e) =>
    fail(
      new Error(`the update server cannot listen on 127.0.0.1:${portText} (compiled into ${program}): ${e.message}`),
    ),
  );
  updateServer.listen(Number(portText), "127.0.0.1", done);
});

// The installer the update delivers: it writes down its arguments. 4,000
// bytes, so that each piece is a quarter.
const installed = join(work, "installer-ran");
function installerPackage() {
  const script = `#!/bin/sh\nprintf '%s\\n' "$@" >"${installed}"\n`;
  return Buffer.from(script + "#".repeat(4000 - Buffer.byteLength(script) - 1) + "\n");
}

// The base64 of the minisign signature that `key` makes for `content`.
function signature(content, key) {
  const file = join(work, "package");
  writeFileSync(file, content);
  execFileSync("minisign", ["-S", "-s", key, "-m", file, "-x", `${file}.minisig`, "-t", "version:1.0.3"], {
    stdio: "ignore",
  });
  return readFileSync(`${file}.minisig`).toString("base64");
}

function release(sig) {
  return {
    version: "v1.0.3",
    notes: "修复若干问题",
    pub_date: "2026-12-01T08:00:00Z",
    url: `http://127.0.0.1:${portText}${PACKAGE}`,
    signature: sig,
  };
}

// ---------------------------------------------------------------------------
// Page helpers.

let app;
let session;

const css = (selector) => session.findElement(By.css(selector));
const all = (selector) => session.findElements(By.css(selector));
const button = (text, within = session) =>
  within.findElement(By.xpath(`.//button[normalize-space(.)=${JSON.stringify(text)}]`));
const byPlaceholder = (text, within = session) => within.findElement(By.css(`[placeholder="${text}"]`));
// The exact text of the first element matching `selector`, or null.
const textOf = (selector) =>
  session.executeScript("return document.querySelector(arguments[0])?.textContent ?? null", selector);
const textsOf = (selector) =>
  session.executeScript("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)", selector);
// How many elements match `selector` (a script, not element handles, which
// go stale while the page redraws).
const count = (selector) => session.executeScript("return document.querySelectorAll(arguments[0]).length", selector);
const rowTitles = () => textsOf("table.records td.title");
const valueOf = (element) => session.executeScript("return arguments[0].value", element);

async function waitText(selector, expected, what = `${selector} to read ${expected}`) {
  let seen;
  await waitFor(async () => (seen = await textOf(selector)) === expected, `${what} (it reads ${JSON.stringify(seen)})`);
}

async function waitRows(expected) {
  let seen;
  await waitFor(
    async () => JSON.stringify((seen = await rowTitles())) === JSON.stringify(expected),
    `the rows ${JSON.stringify(expected)} (they are ${JSON.stringify(seen)})`,
  );
}

// Empties a field the way a user does (select all, delete), then types.
async function fill(element, text) {
  await element.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
  if (text !== "") await element.sendKeys(text);
  assert.equal(await valueOf(element), text);
}

// After two frames, so that the picture shows the page as it stands.
async function shot(name) {
  await app.script("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));");
  writeFileSync(join(screenshotDir, `${name}.png`), await session.takeScreenshot(), "base64");
}

function clipboard(target = null) {
  const args = ["-o", "-selection", "clipboard", ...(target ? ["-t", target] : [])];
  return spawnSync("xclip", args, { encoding: "utf8" }).stdout;
}

// The page's alert and confirm are the shell's native boxes; this wraps them
// to note what the page asked and what the user answered.
async function noteBoxes() {
  await session.executeScript(`
    window.__boxes = [];
    for (const name of ['alert', 'confirm']) {
      const native = window[name];
      window[name] = (text) => {
        const entry = [name, text];
        window.__boxes.push(entry);
        const answer = native.call(window, text);
        Promise.resolve(answer).then((v) => entry.push(v));
        return answer;
      };
    }`);
}
const boxes = () => session.executeScript("return window.__boxes");

// The native file chooser (the page gives it no title; GTK names it after
// the program): the visible named window that is not the main one. Types
// `path` into its location field (the open chooser shows that field on
// Ctrl+L; the save chooser's name field takes a whole path) and presses
// Return. The open chooser ignores a Return that follows the typing too
// closely, and nothing on the screen tells when it would take one: Return is
// sent to the chooser itself (never to the page behind it) until it closes,
// or until `until` holds where the chooser is to answer otherwise.
async function chooseFile(path, { open = false, until = null, what = "the file chooser to close" } = {}) {
  const [main] = windowsNamed(`^${TITLE}$`);
  let ids = [];
  await waitFor(() => (ids = windowsNamed(".").filter((id) => id !== main)).length > 0, "the file chooser");
  const chooser = String(ids[ids.length - 1]);
  xdotool("windowfocus", "--sync", chooser);
  if (open) xdotool("key", "ctrl+l");
  xdotool("key", "ctrl+a");
  xdotool("type", "--delay", "5", path);
  const done = until ?? (() => !windowsNamed(".").includes(Number(chooser)));
  for (let attempt = 1; ; attempt++) {
    spawnSync("xdotool", ["key", "--window", chooser, "Return"]);
    try {
      await waitFor(done, what, 1000);
      return;
    } catch (e) {
      if (attempt === 10) throw e;
    }
  }
}

const navigate = (view) => css(`[data-view="${view}"]`).click();

// A command sent through the page's bridge, as the page sends it: its value;
// a refusal throws with the native text.
async function bridgeCall(cmd, args = {}) {
  const [outcome, value] = await app.script(
    `const done = arguments[arguments.length - 1];
     window.__QUILLOCK_IPC__.invoke(arguments[0], arguments[1])
       .then((v) => done(['ok', v ?? null]), (e) => done(['err', String(e)]));`,
    cmd,
    args,
  );
  if (outcome !== "ok") throw new Error(`${cmd}: ${value}`);
  return value;
}

const sessionEnded = () =>
  session.executeScript("return 1").then(
    () => false,
    () => true,
  );

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// What the window promises beyond the journey: the light palette, the create
// form's path and save chooser, clicks right after a chooser closed, an
// editor that fits, the clipboard cleared after the delay chosen in the
// settings. One program start of its own; nothing here locks.

const freshBase = join(work, "fresh");
const freshPath = `${freshBase}.qldb`;
const promisesHome = join(work, "promises-home");
const LIGHT_BACKGROUND = "rgb(238, 243, 248)";

function settingsText(over = {}) {
  return JSON.stringify({
    general: {
      lock_timeout_minutes: 0,
      clipboard_clear_seconds: 30,
      theme: "dark",
      auto_start: false,
      minimize_to_tray: true,
      last_vault_path: "",
      vault_name: "默认保险库",
      ...over,
    },
  });
}

const mainWindow = () => String(windowsNamed(`^${TITLE}$`)[0]);

// A click through the X server, as a user's: it passes GTK's grabs and
// focus, which WebDriver's clicks inside the page do not.
async function realClick(element) {
  const r = await element.getRect();
  xdotool(
    "mousemove",
    "--window",
    mainWindow(),
    String(Math.round(r.x + r.width / 2)),
    String(Math.round(r.y + r.height / 2)),
  );
  xdotool("click", "1");
}

// The element lies wholly inside the window's viewport.
async function inViewport(selector) {
  return session.executeScript(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;`,
    selector,
  );
}

async function windowKeepsItsPromises() {
  step("promises: a fresh start in the light palette, focus in the first field");
  app = await startProgram(program, promisesHome, {
    settings: settingsText({ theme: "light" }),
    env: QUIET_DESKTOP,
    ready: "return document.querySelector('input[placeholder=\"设置主密码\"]') !== null",
  });
  session = app.session;
  assert.deepEqual(await session.executeScript("return [innerWidth, innerHeight]"), [900, 600]);
  await waitFor(
    async () =>
      (await session.executeScript("return getComputedStyle(document.body).backgroundColor")) === LIGHT_BACKGROUND,
    "the light palette",
  );
  assert.equal(await session.executeScript("return document.activeElement.placeholder"), "设置主密码");

  step("promises: the create form's empty path, then its save chooser");
  const order = await textsOf('[data-form="create"] > button, [data-form="create"] > .path-row');
  assert.deepEqual(order.slice(0, 2), ["浏览…", "创建保险库"]);
  await fill(await byPlaceholder("设置主密码"), MASTER);
  await fill(await byPlaceholder("确认主密码"), MASTER);
  await button("创建保险库").click();
  await waitText(".error-line", "请填写保险库文件路径");
  await shot("light-lock-create");
  await button("浏览…").click();
  await chooseFile(freshBase);
  await waitFor(
    async () => (await valueOf(await byPlaceholder("保险库文件路径"))) === freshPath,
    "the name with .qldb",
  );
  assert.equal(existsSync(freshPath), false);
  await button("创建保险库").click();
  await waitFor(() => session.executeScript(MAIN_LAYOUT), "the main layout");
  assert.equal(await textOf(".vault-name"), "fresh");
  assert.equal(existsSync(freshPath), true);

  step("promises: a click right after the chooser closed opens the editor");
  await realClick(await button("+ 新增记录"));
  await waitFor(async () => (await count(".dialog")) === 1, "the editor after one real click");

  step("promises: the editor fits at 900×600 and holds the keyboard; Escape asks, Enter saves");
  assert.equal(await inViewport(".dialog-footer"), true);
  assert.equal(await inViewport(".dialog-header"), true);
  await shot("light-editor");
  assert.deepEqual(
    await session.executeScript(
      "return [document.activeElement.placeholder, ...[...document.querySelectorAll('aside, main')].map((e) => e.inert)]",
    ),
    ["如：GitHub", true, true],
  );
  const dialog = await css(".dialog");
  await fill(byPlaceholder("如：GitHub", dialog), "Escaped");
  // A change is dropped only after the native box's OK.
  await byPlaceholder("如：GitHub", dialog).sendKeys(Key.ESCAPE);
  await answerWindow(TITLE, [["key", "alt+c"]], 1);
  assert.equal(await valueOf(await byPlaceholder("如：GitHub", dialog)), "Escaped");
  await byPlaceholder("如：GitHub", dialog).sendKeys(Key.ESCAPE);
  await answerWindow(TITLE, [["key", "Return"]], 1);
  await waitFor(async () => (await count(".dialog")) === 0, "Escape to close the editor");
  assert.equal(await session.executeScript("return document.activeElement.textContent"), "+ 新增记录");
  await waitText("td.empty", "暂无记录，点击「新增记录」开始");
  await button("+ 新增记录").click();
  const editor = await css(".dialog");
  await fill(byPlaceholder("如：GitHub", editor), "Kept");
  await button("🎲", editor).click();
  const password = await css("#record-password");
  await waitFor(async () => (await valueOf(password)).length === 20, "a generated password");
  const kept = await valueOf(password);
  await byPlaceholder("账号/邮箱", editor).sendKeys("me", Key.ENTER);
  await waitRows(["Kept"]);
  await shot("light-records");

  step("promises: 10 s chosen in the settings clear the clipboard after 10 s");
  await navigate("settings");
  const clearChoice = await css('select[name="clipboard_clear_seconds"]');
  await waitFor(async () => (await valueOf(clearChoice)) === "30", "the settings read");
  await clearChoice.findElement(By.xpath("./option[.='10 秒']")).click();
  await button("保存设置").click();
  await waitText(".save-status", "设置已保存");
  // The choice is drawn in the palette's colours, not the engine's grey.
  assert.deepEqual(
    await session.executeScript(
      "const s = getComputedStyle(arguments[0]); return [s.color, s.backgroundColor];",
      clearChoice,
    ),
    ["rgb(22, 40, 58)", "rgb(247, 250, 252)"],
  );
  await shot("light-settings");
  // Saving a theme applies it at once.
  const bodyBackground = () => session.executeScript("return getComputedStyle(document.body).backgroundColor");
  for (const [label, background] of [
    ["深色", "rgb(10, 22, 38)"],
    ["浅色", LIGHT_BACKGROUND],
  ]) {
    await css('select[name="theme"]')
      .findElement(By.xpath(`./option[.='${label}']`))
      .click();
    await button("保存设置").click();
    await waitFor(async () => (await bodyBackground()) === background, `the ${label} palette`);
  }
  await navigate("records");
  await waitRows(["Kept"]);
  await (await all("table.records tbody tr"))[0].findElement(By.xpath(".//button[.='复制密码']")).click();
  await waitFor(() => clipboard() === kept, "the password on the clipboard");
  const copiedAt = Date.now();
  await sleep(6000);
  assert.equal(clipboard(), kept, "still there 6 s after the copy");
  await waitFor(() => clipboard() === "", "the clipboard emptied", 15000);
  assert.ok(Date.now() - copiedAt >= 9000, "emptied after about 10 s, not before");

  step("promises: the generator's countdown is in view at 900×600");
  await navigate("generator");
  await fill(await byPlaceholder("输入 Base32 密钥"), SECRET);
  await button("生成").click();
  await waitFor(async () => /^\d+s$/.test((await textOf(".totp-seconds")) ?? ""), "the countdown");
  assert.equal(await inViewport(".totp-seconds"), true);
  await shot("light-generator");

  step("promises: at 1280×800 the editor fits as well");
  await navigate("records");
  await waitRows(["Kept"]);
  xdotool("windowsize", mainWindow(), "1280", "800");
  await waitFor(
    async () => JSON.stringify(await session.executeScript("return [innerWidth, innerHeight]")) === "[1280,800]",
    "the window at 1280×800",
  );
  await button("+ 新增记录").click();
  await waitFor(async () => (await count(".dialog")) === 1, "the editor");
  assert.equal(await inViewport(".dialog-footer"), true);
  await shot("light-editor-1280");
  await byPlaceholder("如：GitHub", await css(".dialog")).sendKeys(Key.ESCAPE);
  await waitFor(async () => (await count(".dialog")) === 0, "the editor to close");
  await shot("light-records-1280");
  await app.stop();
}

// ---------------------------------------------------------------------------
// The checks that lock, each in a program start of its own. This build
// counts the automatic lock's minutes as seconds (app/assets). A lock with a
// vault open ends the page's web process, and WebDriver's session with it,
// while the program runs on: the session ending is how a test sees the lock,
// and a new start of the program shows what the lock screen then offers.

async function startAtUnlockForm(home, settings) {
  app = await startProgram(program, home, {
    settings,
    env: QUIET_DESKTOP,
    ready: "return document.querySelector('[data-form=\"unlock\"]') !== null",
  });
  session = app.session;
}

async function unlockWith(password) {
  await fill(await byPlaceholder("主密码"), password);
  await button("解锁").click();
  await waitFor(() => session.executeScript(MAIN_LAYOUT), "the main layout");
}

async function automaticLock() {
  const home = join(work, "autolock-home");
  const settings = settingsText({ lock_timeout_minutes: 3, last_vault_path: freshPath, vault_name: "fresh" });
  step("automatic lock: 3 (test) minutes without input lock as 锁定 does");
  await startAtUnlockForm(home, settings);
  await unlockWith(MASTER);
  // Input keeps it open well past the timeout.
  const search = await byPlaceholder("搜索标题/用户名/网址...");
  for (let i = 0; i < 8; i++) {
    await search.sendKeys("k");
    await sleep(700);
  }
  assert.equal(await session.executeScript(MAIN_LAYOUT), true);
  await waitFor(sessionEnded, "the automatic lock", 10000);
  assert.equal(app.exitCode(), null, "the program runs on after the lock");
  await endProgram(app);

  step("automatic lock: also while the window is hidden");
  await startAtUnlockForm(home, settings);
  await unlockWith(MASTER);
  const id = mainWindow();
  xdotool("windowunmap", "--sync", id);
  await sleep(6000);
  const lockedWhileHidden = await sessionEnded();
  xdotool("windowmap", "--sync", id);
  assert.equal(lockedWhileHidden, true);
  await endProgram(app);
}

// The work a lock takes away comes back with the unlock: the editor with its
// typed change, and the view. The automatic lock (8 test minutes, seconds
// here) takes each; the page's process ends with it, and a driver attaches
// anew to the program that runs on.
const UNLOCK_FORM = "return document.querySelector('[data-form=\"unlock\"]') !== null";
// Waits for a lock to end the page's session, then attaches to the fresh
// page at its lock screen.
async function reattachAfterLock(what) {
  await waitFor(sessionEnded, what, 20000);
  await app.reattach(UNLOCK_FORM);
  session = app.session;
}

const webProcesses = () => descendantPids(programPid(app.program, app.home), "WebKitWebProces");

async function lockKeepsTheWork() {
  const home = join(work, "keep-home");
  step("a lock keeps the work: the automatic lock takes the editor with a typed change");
  await startAtUnlockForm(
    home,
    settingsText({ lock_timeout_minutes: 8, last_vault_path: freshPath, vault_name: "fresh" }),
  );
  await unlockWith(MASTER);
  await waitRows(["Kept"]);
  await button("编辑").click();
  const dialog = await css(".dialog");
  const draft = `半成品笔记 ${Math.random().toString(36).slice(2, 10)}`;
  await dialog.findElement(By.css("textarea")).sendKeys(draft);
  // Every form of the draft in the web processes `pids`, added up. Each is
  // stopped while it is read: the automatic lock, whose clock runs there,
  // must not end it half-way through a slow scan.
  const forms = ["utf8", "utf16", "ascii"];
  const copies = (pids) => {
    const sum = { utf8: 0, utf16: 0, ascii: 0 };
    for (const pid of pids) {
      process.kill(pid, "SIGSTOP");
      try {
        const found = countInProcess(pid, [draft], forms)[draft];
        for (const f of forms) sum[f] += found[f];
      } finally {
        process.kill(pid, "SIGCONT");
      }
    }
    return sum;
  };
  const pagesBefore = webProcesses();
  // The control: the scan finds the draft where it is.
  const before = copies(pagesBefore);
  assert.ok(before.utf8 + before.utf16 > 0, JSON.stringify(before));
  await reattachAfterLock("the automatic lock with the editor open");
  step("a lock keeps the work: no copy of the draft in the new page's process, then the unlock");
  const pagesAfter = webProcesses().filter((p) => !pagesBefore.includes(p));
  assert.ok(pagesAfter.length > 0, "a new web process");
  // Not as typed, nor as the bridge would have carried it.
  assert.deepEqual(copies(pagesAfter), { utf8: 0, utf16: 0, ascii: 0 });
  // The program's own process got the draft as the script message of the
  // lock: the web engine's copies of it stay in its script heap until that
  // memory is used again (doc/bridge-protocol.md). Counted, not asserted.
  const kept = copies([programPid(app.program, app.home)]);
  console.log(
    `journey: after the lock the program's own process holds ${kept.utf8 + kept.utf16 + kept.ascii} ` +
      `copies of the draft (UTF-8 ${kept.utf8}, UTF-16 ${kept.utf16}, escaped ASCII ${kept.ascii}); ` +
      "the new page's process none",
  );
  await unlockWith(MASTER);
  await waitFor(async () => (await count(".dialog")) === 1, "the editor after the unlock");
  const editor = await css(".dialog");
  assert.equal(await valueOf(byPlaceholder("如：GitHub", editor)), "Kept");
  assert.equal(await valueOf(editor.findElement(By.css("textarea"))), draft);
  assert.equal(await textOf(".nav-item.active"), "📋记录");
  await shot("editor-after-lock");
  // Saved, the draft goes to the record it was opened on.
  await button("保存", editor).click();
  await waitFor(async () => (await count(".dialog")) === 0, "the save");
  await waitRows(["Kept"]);
  const saved = await bridgeCall("get_records");
  assert.deepEqual(
    saved.map((r) => [r.title, r.notes]),
    [["Kept", draft]],
  );

  step("a lock keeps the work: the automatic lock takes the generator view");
  await navigate("generator");
  await reattachAfterLock("the automatic lock in the generator view");
  await unlockWith(MASTER);
  await waitText(".nav-item.active", "🎲生成器");
  assert.equal(await textOf("h2"), "密码生成器");
  assert.equal(await count(".dialog"), 0);
  await endProgram(app);
}

// A lock never fails open, whatever page state it carries, and nothing the
// old page asked for outlives it: a chooser or box open at the lock closes
// as though cancelled. The automatic lock comes after 8 (test) minutes.
const nativeBoxes = () => windowsNamed(".").filter((id) => String(id) !== mainWindow());

async function lockEdges() {
  const home = join(work, "edges-home");
  await startAtUnlockForm(
    home,
    settingsText({ lock_timeout_minutes: 8, last_vault_path: freshPath, vault_name: "fresh" }),
  );
  const clickLock = () => session.executeScript("setTimeout(() => document.querySelector('.lock-item').click(), 100)");
  for (const [what, lock] of [
    ["锁定", clickLock],
    ["the automatic lock", async () => {}],
  ]) {
    step(`a lock never fails open: ${what}, with a page state the bridge cannot read`);
    await unlockWith(MASTER);
    await waitRows(["Kept"]);
    await button("编辑").click();
    // A lone surrogate in the draft: no JSON reader takes it.
    await session.executeScript(`
      const notes = document.querySelector('.dialog textarea');
      notes.value = 'note ' + String.fromCharCode(0xd800);
      notes.dispatchEvent(new Event('input'));`);
    await lock();
    await reattachAfterLock(`${what} with the unreadable draft`);
    assert.equal(await bridgeCall("is_unlocked"), false, what);
  }

  step("a lock closes the old page's boxes: an export's save chooser, asking to replace a file");
  const kept = join(work, "kept.csv");
  writeFileSync(kept, "kept\n");
  await unlockWith(MASTER);
  await navigate("settings");
  await button("导出 (CSV)").click();
  await waitFor(() => nativeBoxes().length === 1, "the save chooser");
  await chooseFile(kept, { until: () => nativeBoxes().length === 2, what: "the chooser to ask to replace the file" });
  await reattachAfterLock("the automatic lock under the chooser and its question");
  await waitFor(() => nativeBoxes().length === 0, "the chooser and its question to close", 5000);
  assert.equal(readFileSync(kept, "utf8"), "kept\n");

  step("a lock closes the old page's boxes: 放弃未保存的修改？, and the draft comes back");
  await unlockWith(MASTER);
  // The settings view came back with the unlock.
  await waitText(".nav-item.active", "⚙️设置");
  await navigate("records");
  await waitRows(["Kept"]);
  await button("编辑").click();
  const notes = await css(".dialog textarea");
  const typed = ` 未保存 ${Math.random().toString(36).slice(2, 8)}`;
  await notes.sendKeys(typed, Key.ESCAPE);
  await waitFor(() => nativeBoxes().length === 1, "the confirm box");
  await reattachAfterLock("the automatic lock under the confirm box");
  await waitFor(() => nativeBoxes().length === 0, "the confirm box to close", 5000);
  await unlockWith(MASTER);
  await waitFor(async () => (await count(".dialog")) === 1, "the editor after the unlock");
  assert.ok((await valueOf(await css(".dialog textarea"))).endsWith(typed));
  await button("取消", await css(".dialog")).click();
  await waitFor(async () => (await count(".dialog")) === 0, "the editor to close");
  await endProgram(app);
}

async function switchThenLock() {
  const home = join(work, "switch-home");
  step("switch, then lock: the lock screen offers the vault switched to");
  await startAtUnlockForm(home, settingsText({ last_vault_path: freshPath, vault_name: "fresh" }));
  await unlockWith(MASTER);
  await (await session.findElement(By.xpath("//button[contains(., '切换保险库')]"))).click();
  const switcher = await css(".switcher");
  await fill(byPlaceholder("保险库文件路径", switcher), vaultPath);
  await fill(byPlaceholder("主密码", switcher), MASTER);
  await button("切换", switcher).click();
  await waitFor(async () => (await textOf(".vault-name")) === "journey", "the switch");
  await session.executeScript("setTimeout(() => document.querySelector('.lock-item').click(), 100)");
  await waitFor(sessionEnded, "the lock");
  await endProgram(app);
  app = await startProgram(program, home, {
    env: QUIET_DESKTOP,
    ready: "return document.querySelector('[data-form=\"unlock\"]') !== null",
  });
  session = app.session;
  await waitFor(
    async () => (await valueOf(await byPlaceholder("保险库文件路径"))) === vaultPath,
    "the vault switched to",
  );
  await unlockWith(MASTER);
  await waitRows(["GitHub", "招商银行"]);
  await app.stop();
}

// The journey's records, put into its vault through the bridge with fixed
// passwords, for the clipboard and the exports to be read against.
const records = [
  {
    title: "GitHub",
    username: "octo@example.com",
    password: "Tq7!vR2#mX9pL4wZ8sK1",
    url: "https://github.com",
    folder: "工作",
    totp: SECRET,
  },
  {
    title: "招商银行",
    username: "li.si",
    password: "Hb3$nY6&cF0jD5gU2eA9",
    url: "https://bank.example.cn",
    folder: "财务",
  },
  { title: "Webmail", username: "ΑΛΕΞ", password: "Wm4%pS8*tG1kN7qV3xB6", url: "", folder: "个人" },
];

let failed = false;
try {
  step("lock screen: the program's name through the bridge");
  // lock_timeout_minutes 700 keeps the automatic lock away: this build
  // counts its minutes as seconds, and 700 s never come.
  app = await startProgram(program, home, {
    settings: settingsText({ lock_timeout_minutes: 700 }),
    env: QUIET_DESKTOP,
    ready: "return document.querySelector('input[placeholder=\"设置主密码\"]') !== null",
  });
  session = app.session;
  await session.executeScript(`
    window.__cspViolations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__cspViolations.push(e.violatedDirective + ' ' + e.blockedURI));`);
  await waitFor(async () => (await session.getTitle()) === TITLE, "the document titled with the name");
  await waitText(".lock-heading", TITLE);
  assert.equal(await textOf(".lock-subtitle"), "离线 AES-256 密码管理器");
  await shot("lock-create");

  step("a vault of three records, made through the bridge; a lock ends the page's process");
  await bridgeCall("create_vault", { path: vaultPath, masterPassword: MASTER });
  await bridgeCall("open_vault", { path: vaultPath, masterPassword: MASTER });
  for (const r of records) {
    const { totp, ...fields } = r;
    const record = { ...fields, notes: "", totp_secret: totp ?? null, created_at: Date.now(), updated_at: Date.now() };
    await bridgeCall("add_record", { record });
  }
  assert.deepEqual(await session.executeScript("return window.__cspViolations"), []);
  // A lock ends the page's web process (no record text outlives it there),
  // and WebDriver's session with it; the program runs on, showing the lock
  // screen. The run is ended and the program started again to go on.
  await session.executeScript("setTimeout(() => window.__QUILLOCK_IPC__.invoke('lock_vault'), 100)");
  await waitFor(sessionEnded, "the page's process to end");
  assert.equal(app.exitCode(), null, "the program runs on after the lock");
  await endProgram(app);

  step("the vault file through the native open chooser");
  app = await startProgram(program, home, {
    env: QUIET_DESKTOP,
    ready: "return document.querySelector('input[placeholder=\"设置主密码\"]') !== null",
  });
  session = app.session;
  await noteBoxes();
  await session.executeScript(`
    window.__cspViolations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__cspViolations.push(e.violatedDirective + ' ' + e.blockedURI));`);
  await button("打开已有保险库").click();
  await waitFor(async () => (await count('[data-form="unlock"]')) === 1, "the unlock form");
  await button("浏览…").click();
  await chooseFile(vaultPath, { open: true });
  await waitFor(async () => (await valueOf(await byPlaceholder("保险库文件路径"))) === vaultPath, "the chosen path");
  await shot("lock-unlock");
  await fill(await byPlaceholder("主密码"), MASTER);
  await button("解锁").click();
  await waitFor(() => session.executeScript(MAIN_LAYOUT), "the main layout");
  await waitRows(records.map((r) => r.title));
  await shot("records");

  step("copy a password to the X clipboard");
  await (await all("table.records tbody tr"))[0].findElement(By.xpath(".//button[.='复制密码']")).click();
  await waitFor(() => clipboard() === records[0].password, "the password on the clipboard");
  assert.match(clipboard("TARGETS"), /^x-kde-passwordManagerHint$/m);
  assert.equal(clipboard("x-kde-passwordManagerHint"), "secret");

  step("delete: the native confirm box, Cancel then OK");
  const deleteLast = async () =>
    (await all("table.records tbody tr"))[2].findElement(By.xpath(".//button[.='删除']")).click();
  await deleteLast();
  await answerWindow(TITLE, [["key", "alt+c"]], 1);
  await waitFor(async () => (await boxes()).length === 1 && (await boxes())[0].length === 3, "the answer");
  assert.deepEqual(await boxes(), [["confirm", "确认删除「Webmail」？", false]]);
  assert.deepEqual(await rowTitles(), ["GitHub", "招商银行", "Webmail"]);
  await deleteLast();
  await answerWindow(TITLE, [["key", "Return"]], 1);
  await waitRows(["GitHub", "招商银行"]);
  assert.deepEqual((await boxes())[1], ["confirm", "确认删除「Webmail」？", true]);
  assert.equal(await textOf(".count-line"), " 共 2 条记录 ");
  records.pop();

  step("a generated password to the X clipboard");
  await navigate("generator");
  const output = await css("input[readonly]");
  await waitFor(async () => (await valueOf(output)).length === 20, "a password of 20");
  const generated = await valueOf(output);
  await css(".copy-btn").click();
  await waitFor(() => clipboard() === generated, "the generated password on the clipboard");
  await shot("generator");

  step("settings: start at login writes the desktop entry");
  await navigate("settings");
  const lockChoice = await css('select[name="lock_timeout_minutes"]');
  await waitFor(
    () => session.executeScript("return arguments[0].selectedIndex === -1", lockChoice),
    "the settings read (700 minutes shows no choice)",
  );
  await css('select[name="clipboard_clear_seconds"]').findElement(By.xpath("./option[.='60 秒']")).click();
  await css('input[name="auto_start"]').click();
  await button("保存设置").click();
  const autostartEntry = join(home, "config", "autostart", `${IDENTIFIER}.desktop`);
  await waitFor(() => existsSync(autostartEntry), "the autostart entry");
  await waitText(".save-status", "设置已保存");

  step("export through the native save chooser");
  const csv = (r, extra = []) =>
    [r.title, r.username, r.password, r.url, "", ...extra].map((f) => `"${f.replaceAll('"', '""')}"`).join(",");
  const exports = [
    ["导出 (CSV)", "exported.csv", `Title,UserName,Password,URL,Notes\n${records.map((r) => csv(r)).join("\n")}\n`],
    [
      "交接导出 (CSV)",
      "handover.csv",
      "Title,UserName,Password,URL,Notes,Folder,TOTP\n" +
        `${records.map((r) => csv(r, [r.folder, r.totp ?? ""])).join("\n")}\n`,
    ],
  ];
  for (const [label, name, content] of exports) {
    await button(label).click();
    await chooseFile(join(work, name));
    await answerWindow(TITLE, [["key", "Return"]], 1);
    assert.equal(readFileSync(join(work, name), "utf8"), content);
    assert.equal(statSync(join(work, name)).mode & 0o777, 0o600);
  }
  // After the two confirm boxes of the delete.
  assert.deepEqual((await boxes()).slice(2), [
    ["alert", "导出成功", null],
    ["alert", "交接导出成功，共 2 条记录", null],
  ]);

  step("update check against the loopback server");
  const checkUpdate = async (expected) => {
    await button("检查更新").click();
    await waitText(".update-row .status", expected);
    assert.equal((await textOf(".update-row button")).trim(), "检查更新");
  };
  await checkUpdate("已是最新版本");
  served.latest = { status: 404 };
  await checkUpdate("检查失败：Could not fetch a valid release JSON from the remote");
  // A refused version names its character whole: one byte of it would make
  // the text unreadable, and the page would show the failure with no reason.
  served.latest = { body: { ...release("unused"), version: "\uFF11.0.3" } };
  await checkUpdate("检查失败：invalid value for `version`: unexpected character '\uFF11' (U+FF11) in major version");
  assert.equal(
    await session.executeScript("return document.querySelector('.update-row .status').classList.contains('failed')"),
    true,
  );
  const otherKey = join(work, "other.key");
  execFileSync("minisign", ["-G", "-W", "-f", "-p", join(work, "other.pub"), "-s", otherKey], { stdio: "ignore" });
  served.package = installerPackage();
  served.latest = { body: release(signature(served.package, otherKey)) };
  await checkUpdate("发现新版本 v1.0.3");
  await session.executeScript(`
    const row = document.querySelector('.update-row');
    window.__statusTexts = [];
    new MutationObserver(() => {
      const text = row.querySelector('.status')?.textContent;
      if (text !== undefined && text !== window.__statusTexts.at(-1)) window.__statusTexts.push(text);
    }).observe(row, { subtree: true, childList: true, characterData: true });`);
  await button("下载并安装 v1.0.3").click();
  const failure = "安装失败：The signature was created with a different key than the one provided";
  await waitText(".update-row .status", failure);
  // One text for each piece (a quarter each); pieces that a busy machine
  // delivers together make one step of two quarters.
  const statusTexts = await session.executeScript("return window.__statusTexts");
  const progress = ["下载中…", "下载中… 25%", "下载中… 50%", "下载中… 75%", "下载中… 100%", failure];
  assert.deepEqual(
    statusTexts,
    progress.filter((text) => statusTexts.includes(text)),
  );
  assert.deepEqual([statusTexts[0], ...statusTexts.slice(-2)], [progress[0], ...progress.slice(-2)]);
  assert.equal(existsSync(installed), false);
  await session.executeScript("document.querySelector('.update-row').scrollIntoView()");
  await shot("settings-update-failed");
  served.latest = { body: release(signature(served.package, updateKey)) };
  await checkUpdate("发现新版本 v1.0.3");
  await session.executeScript("document.querySelector('.content').scrollTo(0, 0)");
  await shot("settings");
  assert.deepEqual(
    requests.filter(([url]) => url === ENDPOINT).map(([, accept, agent]) => [accept, agent]),
    Array(5).fill(["application/json", "quillock-updater/1.0.2"]),
  );

  assert.deepEqual(await session.executeScript("return window.__cspViolations"), []);

  step("download and install: the installer starts, the program ends with 0");
  await button("下载并安装 v1.0.3").click();
  await waitFor(() => app.exitCode() !== null, "the program to end", 30000);
  assert.equal(app.exitCode(), 0);
  await waitFor(() => existsSync(installed), "the installer to run");
  assert.equal(readFileSync(installed, "utf8"), "--update\n");
  assert.deepEqual(
    requests.filter(([url]) => url === PACKAGE).map(([, accept]) => accept),
    ["application/octet-stream", "application/octet-stream"],
  );
  // The program's own log: the one status it was given to log. (GTK may log
  // criticals of its own about the typed input.)
  assert.deepEqual(
    app
      .stdout()
      // eslint-disable-next-line no-control-regex -- the terminal's colour codes
      .replace(/\x1B\[[0-9;]*m/g, "")
      .split("\n")
      .filter((line) => / quillock: /.test(line))
      .map((line) => line.replace(/^\S+ +/, "")),
    [`WARN quillock: update endpoint http://127.0.0.1:${portText}${ENDPOINT} answered with status 404 Not Found`],
  );
  await app.stop();

  step("a new start offers the last vault and keeps the settings");
  app = await startProgram(program, home, {
    env: QUIET_DESKTOP,
    ready: "return document.querySelector('[data-form=\"unlock\"]') !== null",
  });
  session = app.session;
  await waitFor(async () => (await valueOf(await byPlaceholder("保险库文件路径"))) === vaultPath, "the last vault");
  await fill(await byPlaceholder("主密码"), MASTER);
  await button("解锁").click();
  await waitRows(["GitHub", "招商银行"]);
  await navigate("settings");
  await waitFor(
    () =>
      session.executeScript("return document.querySelector('select[name=\"clipboard_clear_seconds\"]').value === '60'"),
    "the saved settings",
  );
  assert.equal(await css('input[name="auto_start"]').isSelected(), true);
  await session.close();
  await waitFor(() => app.exitCode() !== null, "the program to end");
  assert.equal(app.exitCode(), 0);
  // Its driver too.
  await app.stop();

  await windowKeepsItsPromises();
  await automaticLock();
  await lockKeepsTheWork();
  await lockEdges();
  await switchThenLock();
  console.log(`journey: passed; screenshots in ${resolve(screenshotDir)}`);
} catch (e) {
  failed = true;
  console.error(e);
  if (app) {
    try {
      await shot("failure");
    } catch {}
    // The whole screen, native windows included.
    spawnSync("import", ["-window", "root", join(screenshotDir, "failure-screen.png")]);
    console.error(await app.state());
    try {
      console.error(`program's standard error:\n${app.stderr()}`);
    } catch {}
  }
} finally {
  await app?.stop();
  updateServer.close();
  updateServer.closeAllConnections();
  if (!process.env.QUILLOCK_KEEP_TEST_HOME) {
    try {
      await removeWork(work);
    } catch (e) {
      console.log(`journey: ${work} left behind: ${e.message}`);
    }
  }
}
process.exit(failed ? 1 : 0);
