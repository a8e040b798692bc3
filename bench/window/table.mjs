// The records and audit tables with many records in the desktop program's
// real window, driven through WebKitWebDriver with real input:
//   - from the click on "解锁" to the table drawn, at 100 records and at the
//     full count (the goal is a ratio between the two),
//   - from one keystroke in the search field to the filtered table drawn,
//   - from the click on "体检" to the audit table drawn, beside the audit
//     command alone through the bridge,
//   - the web process's resident memory with the list shown,
//   - the scripting of one scroll event (the page's handlers, the rows it
//     builds, their style and layout) over jumps across the whole list, and
//     whether jumping to the end shows the last record,
//   - beside KeePassXC where it is installed (Debian's keepassxc with
//     python3-pykeepass to write its database): from Enter in its unlock
//     dialog to its window showing the same entries.
// "Drawn" is the second animation frame after the rows are in the document,
// i.e. after the first frame that shows them was laid out and painted. The
// start is the page's own event (the click's pointerdown, the keydown), so
// WebDriver's round trips are not counted.
//
//   xvfb-run -a node bench/window/table.mjs PROGRAM VAULT_TOOL [RECORDS]
//
// PROGRAM: the desktop program with the real page (build/release/bin/quillock
// for figures that mean something); VAULT_TOOL: tests/vault's vault_tool.

import { execFileSync, spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createRequire } from "node:module";
import { sleep, startProgram } from "../../tests/window/program.mjs";

const require = createRequire(new URL("../../tests/window/package.json", import.meta.url));
const { By, Key } = require("selenium-webdriver");

const [program, vaultTool] = process.argv.slice(2, 4).map((p) => p && resolve(p));
const count = Number(process.argv[4] ?? 10000);
if (!program || !vaultTool) {
  console.error("usage: xvfb-run -a node bench/window/table.mjs PROGRAM VAULT_TOOL [RECORDS]");
  process.exit(2);
}
const SMALL = 100;
const PASSWORD = "bench password";
const ROUNDS = 5;
const SEARCH = 'input[placeholder="搜索标题/用户名/网址..."]';
const PEER = "/usr/bin/keepassxc";

// The records vault_tool fill writes, and the page's filter over them, so
// that each keystroke's table is known in advance.
const fillRecord = (i) => ({
  title: `Account ${i} 账户`,
  username: `user${i}@example.com`,
  password: `P@ss-${(i * 7919) % 100000}-w0rd!`,
  url: `https://login.site${i % 500}.example.com/signin`,
  notes: i % 3 === 0 ? `Recovery codes kept offline.\nCreated for project ${i}.` : "",
  folder: "工作",
});
const records = Array.from({ length: count }, (_, i) => fillRecord(i));
const rowsFor = (text) =>
  text === ""
    ? count
    : records.filter((r) =>
        [r.title, r.username, r.url, r.folder].some((f) => f.toLowerCase().includes(text.toLowerCase())),
      ).length;

const work = mkdtempSync(join(tmpdir(), "quillock-table-bench-"));

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const figures = (xs) =>
  `median ${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`;
const summary = [];
const goal = (what, value, limit, unit = "ms") =>
  summary.push(
    `${value <= limit ? "met    " : "MISSED "} ${what}: ${value.toFixed(unit === "ms" ? 0 : 2)} ${unit} (goal <= ${limit.toFixed(unit === "ms" ? 0 : 2)} ${unit})`,
  );

// A table of `rows` rows is there when it says so (aria-rowcount counts the
// head row; a table that builds every row has no such attribute and counts
// its rows) and at least one row is built.
const TABLE_THERE = `
  const tableThere = (selector, rows) => {
    const table = document.querySelector(selector);
    if (!table) return false;
    const built = table.querySelectorAll('tbody tr:not(.spacer) td:first-child:not(.empty)').length;
    const whole = table.hasAttribute('aria-rowcount') ? Number(table.getAttribute('aria-rowcount')) - 1 : built;
    return rows === 0 ? table.querySelector('td.empty') !== null : whole === rows && built > 0;
  };`;

// The web process of the program under `root` (WebKitWebDriver's pid): other
// programs on the machine may run web processes of their own.
function webProcessOf(root) {
  const children = new Map();
  for (const p of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const ppid = readFileSync(`/proc/${p}/stat`, "utf8").split(") ")[1].split(" ")[1];
      children.set(ppid, [...(children.get(ppid) ?? []), p]);
    } catch {}
  }
  const queue = [String(root)];
  while (queue.length > 0) {
    const p = queue.shift();
    for (const c of children.get(p) ?? []) {
      if (readFileSync(`/proc/${c}/comm`, "utf8").startsWith("WebKitWebProces")) return c;
      queue.push(c);
    }
  }
  return null;
}
const rssKb = (pid) => Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+) kB/m)[1]);

function vaultOf(size) {
  const vault = join(work, `bench-${size}.qldb`);
  execFileSync(vaultTool, ["fill", vault, PASSWORD, String(size)]);
  return vault;
}

// A fresh run of the program at its lock screen, offering `vault`, once the
// screen has been drawn: a new page's first frame takes about a second
// (before a user has typed a password, it is long done). A lock with a vault
// open ends the page's web process, and WebDriver's session with it: every
// unlock round starts the program anew.
async function startOn(vault, size) {
  const app = await startProgram(program, join(work, `home-${size}`), {
    settings: JSON.stringify({ general: { last_vault_path: vault } }),
    env: { GSETTINGS_BACKEND: "memory", DBUS_SESSION_BUS_ADDRESS: "disabled:", MESA_SHADER_CACHE_DISABLE: "true" },
    ready: "return document.querySelector('[data-form=\"unlock\"]') !== null",
  });
  await app.script("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));");
  return app;
}

// Arms the page: at the next `event` on `selector` the clock starts; once
// `table` shows `rows` rows, two frames later, window.__took holds the time.
// window.__inDocument holds the time at which the rows were there, before
// style, layout and paint (an observer hears of the change at once).
function arm(session, selector, event, table, rows) {
  return session.executeScript(
    `${TABLE_THERE}
     const [selector, event, table, rows] = arguments;
     window.__took = null;
     document.querySelector(selector).addEventListener(event, () => {
       const t0 = performance.now();
       const there = () => tableThere(table, rows);
       let seen = false;
       const observer = new MutationObserver(() => there() && drawn());
       const drawn = () => {
         if (seen) return;
         seen = true;
         observer.disconnect();
         window.__inDocument = performance.now() - t0;
         requestAnimationFrame(() => requestAnimationFrame(() => { window.__took = performance.now() - t0; }));
       };
       observer.observe(document.body, { childList: true, subtree: true, attributes: true });
       const check = () => seen || (there() ? drawn() : requestAnimationFrame(check));
       requestAnimationFrame(check);
     }, { once: true, capture: true });`,
    selector,
    event,
    table,
    rows,
  );
}

async function measured(session) {
  let took = null;
  for (const end = Date.now() + 60000; took === null;) {
    if (Date.now() > end) throw new Error("the table never showed the expected rows");
    took = await session.executeScript("return window.__took");
    if (took === null) await sleep(20);
  }
  return [took, await session.executeScript("return window.__inDocument")];
}

// A lock ends the page's web process and loads the page in a new one: a
// command that meets the old one ending fails without a message, and the
// wait goes on until the new page answers.
// Unlock rounds, each in a fresh run: the click on "解锁" to the table
// drawn; and the native open and list alone through the bridge.
async function unlockRounds(vault, size) {
  const unlock = [];
  const inDocument = [];
  const bridge = [];
  for (let i = 0; i < ROUNDS; i++) {
    let app = await startOn(vault, size);
    try {
      const { session } = app;
      await session.findElement(By.css('input[placeholder="主密码"]')).sendKeys(PASSWORD);
      await arm(session, "button.btn-primary", "mousedown", "table.records", size);
      await session.findElement(By.xpath("//button[.='解锁']")).click();
      const [took, rows] = await measured(session);
      unlock.push(took);
      inDocument.push(rows);
    } finally {
      await app.stop();
    }
    app = await startOn(vault, size);
    try {
      bridge.push(
        await app.script(
          `const [path, password, done] = arguments;
           const ipc = window.__QUILLOCK_IPC__;
           const t0 = performance.now();
           ipc.invoke('open_vault', { path, masterPassword: password })
             .then(() => ipc.invoke('get_records'))
             .then(() => done(performance.now() - t0));`,
          vault,
          PASSWORD,
        ),
      );
    } finally {
      await app.stop();
    }
  }
  console.log(`${size} records: "解锁" clicked -> table drawn: ${figures(unlock)}`);
  console.log(`  rows in the document (before style, layout, paint): ${figures(inDocument)}`);
  console.log(`  open_vault + get_records through the bridge alone: ${figures(bridge)}`);
  return median(unlock);
}

async function searchRounds(session) {
  const search = await session.findElement(By.css(SEARCH));
  const setSearch = async (text) => {
    await arm(session, SEARCH, "input", "table.records", rowsFor(text));
    await session.executeScript(
      "arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('input'))",
      search,
      text,
    );
    await measured(session);
  };
  // Each case sets the field, then presses one key in it.
  const cases = [
    ['"" -> "7" (a fifth of the rows stay)', "", "7", "7"],
    ['"7" -> "77" (fewer rows)', "7", "7", "77"],
    ['"12345" -> "1234" (a few rows to a few more)', "12345", Key.BACK_SPACE, "1234"],
    ['"7" -> "" (back to every row)', "7", Key.BACK_SPACE, ""],
  ];
  const medians = [];
  for (const [label, before, key, after] of cases) {
    const times = [];
    const inDoc = [];
    for (let i = 0; i < ROUNDS; i++) {
      await setSearch(before);
      await arm(session, SEARCH, "keydown", "table.records", rowsFor(after));
      await search.sendKeys(key);
      const [took, rows] = await measured(session);
      times.push(took);
      inDoc.push(rows);
    }
    console.log(`keystroke ${label}: ${rowsFor(before)} -> ${rowsFor(after)} rows: ${figures(times)}`);
    console.log(`  rows in the document: ${figures(inDoc)}`);
    medians.push(median(times));
  }
  await setSearch("");
  return { keystroke: Math.max(...medians.slice(0, 3)), clearing: medians[3] };
}

// Jumps of the list's scroll position across the whole list, each timed from
// the scroll event (a capturing listener, before the page's) to the page's
// handlers done, the rows patched and the document styled and laid out;
// then the end of the list, which must show the last record.
async function scrollRounds(session) {
  return session.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const scroller = document.querySelector('main.content');
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    (async () => {
      const times = [];
      const scripting = [];
      let t0 = 0;
      const start = () => { t0 = performance.now(); };
      document.addEventListener('scroll', start, { capture: true });
      const range = scroller.scrollHeight - scroller.clientHeight;
      for (let k = 0; times.length < 60; k++) {
        // A step of a wheel, then a jump somewhere far off; a position that
        // would not move the list (no scroll event) is passed over.
        const to = k % 2 ? scroller.scrollTop + 120 : Math.round((((k * 7919) % 997) / 997) * range);
        if (Math.abs(Math.min(to, range) - scroller.scrollTop) < 1) continue;
        const ended = new Promise((r) => scroller.addEventListener('scroll', () => {
          // Microtasks (the page's patch) have run when this listener, added last, runs.
          scripting.push(performance.now() - t0);
          document.body.offsetHeight;
          scroller.querySelector('tbody tr:last-child').getBoundingClientRect();
          r(performance.now() - t0);
        }, { once: true }));
        scroller.scrollTop = to;
        times.push(await ended);
        await frame();
      }
      document.removeEventListener('scroll', start, { capture: true });
      scroller.scrollTop = scroller.scrollHeight;
      await frame(); await frame(); await frame();
      const titles = [...scroller.querySelectorAll('table.records td.title')];
      const last = titles[titles.length - 1];
      const view = scroller.getBoundingClientRect();
      const box = last.getBoundingClientRect();
      const lastShown = box.top >= view.top && box.bottom <= view.bottom ? last.textContent : null;
      scroller.scrollTop = 0;
      await frame();
      times.sort((a, b) => a - b);
      scripting.sort((a, b) => a - b);
      return { median: times[30], p90: times[54], max: times[59], scripting: [scripting[30], scripting[54], scripting[59]], lastShown };
    })().then(done, (e) => done({ error: String(e) }));`);
}

async function auditRounds(app) {
  const { session } = app;
  const times = [];
  const native = [];
  for (let i = 0; i < ROUNDS; i++) {
    await arm(session, "nav", "mousedown", ".audit table.entries", count);
    await session.findElement(By.xpath("//button[contains(., '体检')]")).click();
    times.push((await measured(session))[0]);
    await session.findElement(By.xpath("//button[contains(., '记录')]")).click();
    await session.wait(async () => (await session.findElements(By.css(SEARCH))).length === 1, 30000);
    native.push(
      await app.script(
        `const done = arguments[arguments.length - 1];
         const t0 = performance.now();
         window.__QUILLOCK_IPC__.invoke('audit_vault').then(() => done(performance.now() - t0));`,
      ),
    );
  }
  console.log(`"体检" clicked -> audit table drawn: ${figures(times)}`);
  console.log(`  audit_vault through the bridge alone: ${figures(native)}`);
  return median(times);
}

// KeePassXC with the same entries in its root group and the same Argon2id
// settings: Enter in its unlock dialog to the window titled as unlocked (its
// entry view is filled before the title changes). Null when not installed.
async function peerUnlock() {
  const python = "/usr/bin/python3";
  if (!existsSync(PEER) || !existsSync("/usr/bin/xwd") || spawnSync(python, ["-c", "import pykeepass"]).status !== 0) {
    console.log(
      "KeePassXC: not measured (needs Debian's keepassxc, python3-pykeepass and x11-apps: scripts/setup bench)",
    );
    return null;
  }
  const db = join(work, "peer.kdbx");
  const recordsFile = join(work, "peer-records.json");
  writeFileSync(recordsFile, JSON.stringify(records));
  execFileSync(python, [
    "-c",
    `import json, sys
from pykeepass import create_database
from pykeepass.entry import Entry
records, out, password = json.load(open(sys.argv[1], encoding="utf-8")), sys.argv[2], sys.argv[3]
kp = create_database(out, password=password)
kdf = kp.kdbx.header.value.dynamic_header.kdf_parameters.data.dict
kdf["$UUID"].value = bytes.fromhex("9e298b1956db4773b23dfc3ec6f0a1e6")
kdf["I"].value = 1
kdf["M"].value = 19456 * 1024
kdf["P"].value = 1
del kp.kdbx.header.data
for r in records:
    kp.root_group.append(Entry(title=r["title"], username=r["username"], password=r["password"],
                               url=r["url"] or None, notes=r["notes"] or None, kp=kp))
kp.save()`,
    recordsFile,
    db,
    PASSWORD,
  ]);
  const home = join(work, "peer-home");
  const run = join(home, "run");
  mkdirSync(run, { recursive: true, mode: 0o700 });
  const peer = spawn(PEER, ["--config", join(home, "kp.ini"), "--localconfig", join(home, "kpl.ini"), db], {
    stdio: "ignore",
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, "config"), XDG_RUNTIME_DIR: run, TMPDIR: home },
  });
  const xdo = (...args) => spawnSync("xdotool", args, { encoding: "utf8" }).stdout.trim();
  const windowTitled = (pattern) =>
    xdo("search", "--pid", String(peer.pid), "--name", pattern).split("\n").filter(Boolean)[0];
  const waitTitle = async (pattern) => {
    for (const end = Date.now() + 60000; Date.now() < end;) {
      const w = windowTitled(pattern);
      if (w) return w;
      await sleep(5);
    }
    throw new Error(`KeePassXC never showed a window titled ${pattern}`);
  };
  // Its title drops "[Locked]" once the database is read, which may be
  // before its entry view is drawn: the entries count as shown once the
  // window looks as it does when everything is done, told from pictures of
  // it taken one after another (xwd, every 20-40 ms). Every 16th byte of a
  // picture is kept; a blinking caret changes fewer than 0.2 % of them.
  const UNLOCKED = "^[^[]+ - KeePassXC$";
  const picture = (win) => {
    const xwd = spawnSync("xwd", ["-silent", "-id", win], { maxBuffer: 256 << 20 }).stdout;
    // The pixels follow the header (which ends with the window's title) and
    // the colour map, 12 bytes an entry.
    const pixels = xwd.subarray(xwd.readUInt32BE(0) + xwd.readUInt32BE(76) * 12);
    const kept = new Uint8Array(Math.floor(pixels.length / 16));
    for (let i = 0; i < kept.length; i++) kept[i] = pixels[i * 16];
    return kept;
  };
  const alike = (a, b) => {
    if (a.length !== b.length) return false;
    let differ = 0;
    for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) differ++;
    return differ < a.length * 0.002;
  };
  const times = [];
  const titleTimes = [];
  try {
    for (let i = 0; i < ROUNDS; i++) {
      const locked = await waitTitle("\\[Locked\\]");
      await sleep(300);
      xdo("windowfocus", "--sync", locked);
      xdo("type", "--delay", "0", PASSWORD);
      const t0 = performance.now();
      xdo("key", "Return");
      // Pictures until the title says open and nothing has changed for 1.5 s.
      const pictures = [];
      let titled = null;
      for (;;) {
        const at = performance.now() - t0;
        if (at > 60000) throw new Error("KeePassXC's window never settled");
        pictures.push([at, picture(locked)]);
        if (titled === null && windowTitled(UNLOCKED)) titled = performance.now() - t0;
        const last = pictures.at(-1)[1];
        const steady = pictures.filter(([t]) => t >= at - 1500);
        if (titled !== null && at - titled > 1500 && steady.every(([, p]) => alike(p, last))) break;
      }
      const final = pictures.at(-1)[1];
      let first = pictures.length - 1;
      while (first > 0 && alike(pictures[first - 1][1], final)) first--;
      times.push(pictures[first][0]);
      titleTimes.push(titled);
      const open = windowTitled(UNLOCKED);
      // Locked again; a key sent while it is still busy drawing may be lost.
      for (let tries = 0; !windowTitled("\\[Locked\\]"); tries++) {
        if (tries === 20) throw new Error("KeePassXC did not lock");
        await sleep(500);
        xdo("windowfocus", "--sync", open);
        xdo("key", "ctrl+l");
        await sleep(500);
      }
    }
  } finally {
    // It may not end on SIGTERM.
    peer.kill("SIGKILL");
  }
  console.log(`KeePassXC, ${count} entries: Enter in the unlock dialog -> title says open: ${figures(titleTimes)}`);
  console.log(`  -> window drawn as it stays (entries shown): ${figures(times)}`);
  return median(times);
}

try {
  const smallVault = vaultOf(SMALL);
  const smallUnlock = await unlockRounds(smallVault, SMALL);
  const small = await startOn(smallVault, SMALL);
  try {
    await small.session.findElement(By.css('input[placeholder="主密码"]')).sendKeys(PASSWORD, Key.ENTER);
    await small.session.wait(async () => (await small.session.findElements(By.css(SEARCH))).length === 1, 30000);
    await sleep(1000);
    const web = webProcessOf(small.driver.pid);
    if (web) console.log(`web process with the list of ${SMALL} shown: ${(rssKb(web) / 1024).toFixed(0)} MB resident`);
  } finally {
    await small.stop();
  }

  const largeVault = vaultOf(count);
  const largeUnlock = await unlockRounds(largeVault, count);
  const large = await startOn(largeVault, count);
  const { session } = large;
  try {
    // Memory with the list just shown, and again after the searches below.
    await session.findElement(By.css('input[placeholder="主密码"]')).sendKeys(PASSWORD, Key.ENTER);
    await session.wait(async () => (await session.findElements(By.css(SEARCH))).length === 1, 30000);
    await sleep(1000);
    const web = webProcessOf(large.driver.pid);
    const rss = web ? rssKb(web) / 1024 : NaN;
    console.log(`web process with the list of ${count} shown: ${rss.toFixed(0)} MB resident`);
    const search = await searchRounds(session);
    await sleep(1000);
    if (web) console.log(`  after the searches: ${(rssKb(web) / 1024).toFixed(0)} MB resident`);
    await session.manage().setTimeouts({ script: 300000 });
    let scroll;
    try {
      scroll = await scrollRounds(session);
    } catch (e) {
      scroll = { error: String(e) };
    }
    if (scroll.error) {
      console.log(`scroll events: not measured (${scroll.error})`);
    } else {
      console.log(
        `one scroll event (handlers, patch, style and layout): median ${scroll.median.toFixed(1)} ms, ` +
          `90th percentile ${scroll.p90.toFixed(1)}, max ${scroll.max.toFixed(1)}`,
      );
      const [median, p90, max] = scroll.scripting.map((t) => t.toFixed(1));
      console.log(`  of which scripting (handlers and patch): median ${median} ms, 90th percentile ${p90}, max ${max}`);
      console.log(`end of the list shows: ${scroll.lastShown ?? "(not the last record)"}`);
    }
    const audit = await auditRounds(large);

    goal(`unlock -> table at ${count} / at ${SMALL}`, largeUnlock / smallUnlock, 1.5, "x");
    goal("search keystroke (slowest case)", search.keystroke, 100);
    goal("clearing the search", search.clearing, 100);
    goal('"体检" -> audit table drawn', audit, 1000);
    goal("web process with the list shown", rss, 400, "MB");
    if (!scroll.error) {
      goal("scripting per scroll event (90th percentile)", scroll.p90, 16);
      summary.push(
        `${scroll.lastShown === records[count - 1].title ? "met    " : "MISSED "} end of the list shows the last record`,
      );
    }
  } finally {
    await large.stop();
  }

  const peer = await peerUnlock();
  if (peer !== null) {
    goal(`unlock -> table at ${count}, against KeePassXC's ${peer.toFixed(0)} ms`, largeUnlock, peer);
    summary.push("  (KeePassXC's search is not timed here: its entry view gives no signal when it is redrawn)");
  }
  console.log(`\nGoals:\n${summary.map((s) => `  ${s}`).join("\n")}`);
} finally {
  rmSync(work, { recursive: true, force: true, maxRetries: 10 });
}
