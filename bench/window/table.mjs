// The records table with many records in the desktop program's real window,
// driven through WebKitWebDriver with real input:
//   - from the click on "解锁" to the table drawn with every row,
//   - from one keystroke in the search field to the filtered table drawn.
// "Drawn" is the second animation frame after the rows are in the document,
// i.e. after the first frame that shows them was laid out and painted. The
// start is the page's own event (the click's pointerdown, the keydown), so
// WebDriver's round trips are not counted.
//
//   xvfb-run -a node bench/window/table.mjs PROGRAM VAULT_TOOL [RECORDS]
//
// PROGRAM: the desktop program with the real page (build/release/bin/quillock
// for figures that mean something); VAULT_TOOL: tests/vault's vault_tool.

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createRequire } from "node:module";
import { startProgram } from "../../tests/window/program.mjs";

const require = createRequire(new URL("../../tests/window/package.json", import.meta.url));
const { By, Key } = require("selenium-webdriver");

const [program, vaultTool] = process.argv.slice(2, 4).map((p) => p && resolve(p));
const count = Number(process.argv[4] ?? 10000);
if (!program || !vaultTool) {
  console.error("usage: xvfb-run -a node bench/window/table.mjs PROGRAM VAULT_TOOL [RECORDS]");
  process.exit(2);
}
const PASSWORD = "bench password";
const ROUNDS = 5;
const SEARCH = 'input[placeholder="搜索标题/用户名/网址..."]';

// The records vault_tool fill writes, and the page's filter over them, so
// that each keystroke's table is known in advance.
const records = Array.from({ length: count }, (_, i) => [
  `Account ${i} 账户`, `user${i}@example.com`, `https://login.site${i % 500}.example.com/signin`, "工作",
]);
const rowsFor = (text) =>
  text === "" ? count : records.filter((fields) => fields.some((f) => f.toLowerCase().includes(text.toLowerCase()))).length;

const work = mkdtempSync(join(tmpdir(), "quillock-table-bench-"));
const vault = join(work, "bench.qldb");
execFileSync(vaultTool, ["fill", vault, PASSWORD, String(count)]);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const figures = (xs) =>
  `median ${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`;

const app = await startProgram(program, join(work, "home"), {
  settings: JSON.stringify({ general: { last_vault_path: vault } }),
  env: { GSETTINGS_BACKEND: "memory", DBUS_SESSION_BUS_ADDRESS: "disabled:", MESA_SHADER_CACHE_DISABLE: "true" },
  ready: "return document.querySelector('[data-form=\"unlock\"]') !== null",
});
const { session } = app;

// Arms the page: at the next `event` on `selector` the clock starts; once
// the table has `rows` rows, two frames later, window.__took holds the time.
// window.__inDocument holds the time at which the rows were there, before
// style, layout and paint (an observer hears of the change at once).
function arm(selector, event, rows) {
  return session.executeScript(
    `const [selector, event, rows] = arguments;
     window.__took = null;
     document.querySelector(selector).addEventListener(event, () => {
       const t0 = performance.now();
       const there = () => document.querySelectorAll('table.records tbody tr td.title').length === rows;
       let seen = false;
       const observer = new MutationObserver(() => there() && drawn());
       const drawn = () => {
         if (seen) return;
         seen = true;
         observer.disconnect();
         window.__inDocument = performance.now() - t0;
         requestAnimationFrame(() => requestAnimationFrame(() => { window.__took = performance.now() - t0; }));
       };
       observer.observe(document.body, { childList: true, subtree: true });
       const check = () => seen || (there() ? drawn() : requestAnimationFrame(check));
       requestAnimationFrame(check);
     }, { once: true, capture: true });`,
    selector,
    event,
    rows,
  );
}

async function measured() {
  let took = null;
  for (const end = Date.now() + 60000; took === null; ) {
    if (Date.now() > end) throw new Error("the table never showed the expected rows");
    took = await session.executeScript("return window.__took");
    if (took === null) await new Promise((r) => setTimeout(r, 20));
  }
  return [took, await session.executeScript("return window.__inDocument")];
}

const unlockForm = () =>
  session.wait(async () => (await session.findElements(By.css('[data-form="unlock"]'))).length === 1, 30000);

try {
  const unlock = [];
  const inDocument = [];
  const bridge = [];
  for (let i = 0; i < ROUNDS; i++) {
    await session.findElement(By.css('input[placeholder="主密码"]')).sendKeys(PASSWORD);
    await arm("button.btn-primary", "mousedown", count);
    await session.findElement(By.xpath("//button[.='解锁']")).click();
    const [took, rows] = await measured();
    unlock.push(took);
    inDocument.push(rows);
    await session.findElement(By.css(".lock-item")).click();
    await unlockForm();
    // The native part and the bridge alone: the same open and list, called
    // from the page without drawing anything.
    bridge.push(
      await app.script(
        `const [path, password, done] = arguments;
         const ipc = window.__QUILLOCK_IPC__;
         const t0 = performance.now();
         ipc.invoke('open_vault', { path, masterPassword: password })
           .then(() => ipc.invoke('get_records'))
           .then(() => { const took = performance.now() - t0; return ipc.invoke('lock_vault').then(() => done(took)); });`,
        vault,
        PASSWORD,
      ),
    );
    // The page's poll may have seen the vault open in between.
    await unlockForm();
  }
  console.log(`${count} records: "解锁" clicked -> table drawn: ${figures(unlock)}`);
  console.log(`  rows in the document (before style, layout, paint): ${figures(inDocument)}`);
  console.log(`  open_vault + get_records through the bridge alone: ${figures(bridge)}`);

  await session.findElement(By.css('input[placeholder="主密码"]')).sendKeys(PASSWORD, Key.ENTER);
  await session.wait(async () => (await session.findElements(By.css(SEARCH))).length === 1, 30000);
  const search = await session.findElement(By.css(SEARCH));
  const setSearch = async (text) => {
    await arm(SEARCH, "input", rowsFor(text));
    await session.executeScript(
      "arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('input'))",
      search,
      text,
    );
    await measured();
  };
  // Each case sets the field, then presses one key in it.
  const cases = [
    ['"" -> "7" (a fifth of the rows stay)', "", "7", "7"],
    ['"7" -> "77" (fewer rows)', "7", "7", "77"],
    ['"12345" -> "1234" (a few rows to a few more)', "12345", Key.BACK_SPACE, "1234"],
    ['"7" -> "" (back to every row)', "7", Key.BACK_SPACE, ""],
  ];
  for (const [label, before, key, after] of cases) {
    const times = [];
    const inDoc = [];
    for (let i = 0; i < ROUNDS; i++) {
      await setSearch(before);
      await arm(SEARCH, "keydown", rowsFor(after));
      await search.sendKeys(key);
      const [took, rows] = await measured();
      times.push(took);
      inDoc.push(rows);
    }
    console.log(`keystroke ${label}: ${rowsFor(before)} -> ${rowsFor(after)} rows: ${figures(times)}`);
    console.log(`  rows in the document: ${figures(inDoc)}`);
  }
} finally {
  await app.stop();
  rmSync(work, { recursive: true, force: true, maxRetries: 10 });
}
