// The records table of a long vault in the real program's window, which
// builds only the rows in view: the whole list stays reachable (End, Page
// Down, Home, the scroll bar dragged to the bottom), every view of it is
// covered by built rows, the count line and the empty row read as ever, and
// copy and delete act on a row scrolled into view (the delete through the
// native confirm box). A screenshot of the end of the list goes to
// SCREENSHOT_DIR. Run under a private X server:
//
//   xvfb-run -a node table.mjs PROGRAM VAULT_TOOL SCREENSHOT_DIR
//
// PROGRAM: a desktop program with the real page (quillock); VAULT_TOOL:
// tests/vault's vault_tool, whose fill writes the records.

import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { By, Key, Origin } from "selenium-webdriver";
import { TITLE, answerWindow, removeWork, startProgram, waitFor } from "./program.mjs";

const [program, vaultTool, screenshotDir] = process.argv.slice(2).map((p) => p && resolve(p));
if (!program || !vaultTool || !screenshotDir) {
  console.error("usage: node table.mjs PROGRAM VAULT_TOOL SCREENSHOT_DIR");
  process.exit(2);
}
mkdirSync(screenshotDir, { recursive: true });

const COUNT = 5000;
const PASSWORD = "table test password";
const ROW = 52;
// What vault_tool fill writes for record i.
const titleOf = (i) => `Account ${i} 账户`;
const passwordOf = (i) => `P@ss-${(i * 7919) % 100000}-w0rd!`;

const work = mkdtempSync(join(tmpdir(), "quillock-table-"));
const vault = join(work, "long.qldb");
execFileSync(vaultTool, ["fill", vault, PASSWORD, String(COUNT)]);

let app;
let failed = false;
try {
  app = await startProgram(program, join(work, "home"), {
    settings: JSON.stringify({ general: { last_vault_path: vault } }),
    env: { GSETTINGS_BACKEND: "memory", DBUS_SESSION_BUS_ADDRESS: "disabled:", MESA_SHADER_CACHE_DISABLE: "true" },
    ready: "return document.querySelector('[data-form=\"unlock\"]') !== null",
  });
  const { session } = app;
  const frames = () =>
    app.script("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));");
  // The state of the list as the user sees it: the scroll position, the rows
  // built, the rows wholly in view, where the focus is, and whether any part
  // of the view that the table body covers is left without a built row.
  const view = () =>
    session.executeScript(`
      const scroller = document.querySelector('main.content');
      const body = document.querySelector('table.records tbody');
      const box = scroller.getBoundingClientRect();
      const rows = [...body.querySelectorAll('tr[aria-rowindex]')];
      const shown = rows.filter((r) => { const b = r.getBoundingClientRect(); return b.top >= box.top && b.bottom <= box.bottom; });
      const bodyBox = body.getBoundingClientRect();
      const top = Math.max(box.top, bodyBox.top);
      const bottom = Math.min(box.bottom, bodyBox.bottom);
      const covered = rows.length === 0 ? top >= bottom
        : rows[0].getBoundingClientRect().top <= top && rows.at(-1).getBoundingClientRect().bottom >= bottom;
      const focused = document.activeElement.closest('tr[aria-rowindex]');
      return {
        scrollTop: scroller.scrollTop,
        atBottom: Math.abs(scroller.scrollTop + scroller.clientHeight - scroller.scrollHeight) < 1,
        bodyHeight: bodyBox.height,
        built: rows.length,
        heights: [...new Set(rows.map((r) => r.getBoundingClientRect().height))],
        shown: shown.map((r) => r.querySelector('td').textContent),
        covered,
        focused: focused ? focused.querySelector('td').textContent : null,
        rowCount: document.querySelector('table.records').getAttribute('aria-rowcount'),
        count: document.querySelector('.count-line')?.textContent ?? null,
      };`);
  const scrollTo = async (top) => {
    await session.executeScript("document.querySelector('main.content').scrollTop = arguments[0]", top);
    await frames();
  };
  const rowAt = (title) =>
    session.findElement(By.xpath(`//table[contains(@class,'records')]//tr[td[1][.=${JSON.stringify(title)}]]`));

  console.log("table: unlock a vault of", COUNT, "records");
  await session.findElement(By.css('input[placeholder="主密码"]')).sendKeys(PASSWORD, Key.ENTER);
  await waitFor(
    async () => (await session.findElements(By.css("table.records td.title"))).length > 0,
    "the table",
    60000,
  );
  await frames();
  let v = await view();
  assert.equal(v.count, ` 共 ${COUNT} 条记录 `);
  assert.equal(v.rowCount, String(COUNT + 1));
  assert.ok(v.built < 40, `only the rows about the view are built (${v.built})`);
  assert.deepEqual(v.heights, [ROW]);
  // The body is as high as the whole list: the scroll bar is true to it.
  assert.equal(v.bodyHeight, COUNT * ROW);
  assert.equal(v.shown[0], titleOf(0));

  console.log("table: every position of the list is covered by built rows");
  const range = await session.executeScript(
    "const s = document.querySelector('main.content'); return s.scrollHeight - s.clientHeight",
  );
  for (const at of [0.1, 0.37, 0.5, 0.93, 1].map((f) => Math.round(range * f))) {
    await scrollTo(at);
    v = await view();
    assert.ok(v.covered, `no empty band at ${at}`);
    assert.deepEqual(v.heights, [ROW]);
  }

  console.log("table: End, Page Down and Home from a row's button");
  await scrollTo(0);
  await (await rowAt(titleOf(0))).findElement(By.xpath(".//button[.='编辑']")).sendKeys(Key.END);
  await frames();
  v = await view();
  assert.equal(v.focused, titleOf(COUNT - 1));
  assert.equal(v.shown.at(-1), titleOf(COUNT - 1));
  assert.ok(v.atBottom);
  await session.switchTo().activeElement().sendKeys(Key.HOME);
  await frames();
  v = await view();
  assert.equal(v.focused, titleOf(0));
  assert.equal(v.scrollTop, 0);
  await session.switchTo().activeElement().sendKeys(Key.PAGE_DOWN);
  await frames();
  v = await view();
  const paged = Number(/\d+/.exec(v.focused)[0]);
  assert.ok(paged > 1 && v.shown.includes(v.focused), `Page Down moves by a page into view (to ${v.focused})`);
  // Tab walks on through the rows, and the list scrolls along with it.
  for (let i = 0; i < 3 * 12; i++) await session.actions().sendKeys(Key.TAB).perform();
  await frames();
  v = await view();
  assert.equal(v.focused, titleOf(paged + 12));
  assert.ok(v.shown.includes(v.focused));

  console.log("table: Tab from the toolbar, the list scrolled on since, lands on the first row in view");
  await scrollTo(0);
  await session.executeScript(
    "[...document.querySelectorAll('button')].find((b) => b.textContent === '+ 新增记录').focus()",
  );
  await scrollTo(Math.round(range * 0.3));
  const seen = await view();
  // Keys to whatever has the focus (sending them to an element scrolls to it first).
  await session.actions().sendKeys(Key.TAB).perform();
  await frames();
  v = await view();
  assert.equal(v.focused, seen.shown[0]);
  assert.equal(v.scrollTop, seen.scrollTop);

  console.log("table: the scroll bar dragged to the bottom");
  await scrollTo(0);
  const bar = await session.executeScript(`
    const box = document.querySelector('main.content').getBoundingClientRect();
    return { x: Math.round(box.right - 3), top: Math.round(box.top + 4), bottom: Math.round(box.bottom) };`);
  await session
    .actions()
    .move({ x: bar.x, y: bar.top, origin: Origin.VIEWPORT })
    .press()
    .move({ x: bar.x, y: bar.top + 60, origin: Origin.VIEWPORT, duration: 50 })
    .move({ x: bar.x, y: bar.bottom - 1, origin: Origin.VIEWPORT, duration: 100 })
    .release()
    .perform();
  await frames();
  v = await view();
  assert.ok(v.atBottom, `the drag reached the bottom (at ${v.scrollTop})`);
  assert.equal(v.shown.at(-1), titleOf(COUNT - 1));
  assert.ok(v.covered);
  writeFileSync(join(screenshotDir, "records-end.png"), await session.takeScreenshot(), "base64");

  console.log("table: copy on a row scrolled into view");
  await scrollTo(Math.round(range * 0.6));
  v = await view();
  const middle = v.shown[3];
  const index = Number(/\d+/.exec(middle)[0]);
  await (await rowAt(middle)).findElement(By.xpath(".//button[.='复制密码']")).click();
  const clipboard = () => spawnSync("xclip", ["-o", "-selection", "clipboard"], { encoding: "utf8" }).stdout;
  await waitFor(() => clipboard() === passwordOf(index), `the password of ${middle} on the clipboard`);

  console.log("table: delete on a row scrolled into view, through the native confirm box");
  const before = (await view()).scrollTop;
  await (await rowAt(middle)).findElement(By.xpath(".//button[.='删除']")).click();
  await answerWindow(TITLE, [["key", "Return"]], 1);
  await waitFor(async () => (await view()).count === ` 共 ${COUNT - 1} 条记录 `, "the list reloaded");
  await frames();
  v = await view();
  assert.equal(v.scrollTop, before);
  assert.equal(v.shown[3], titleOf(index + 1));
  assert.equal(v.rowCount, String(COUNT));
  assert.ok(v.covered);

  console.log("table: a search without a match shows the empty row; the count line counts every record");
  const search = await session.findElement(By.css('input[placeholder="搜索标题/用户名/网址..."]'));
  await search.sendKeys("nowhere");
  await waitFor(async () => (await session.findElements(By.css("td.empty"))).length === 1, "the empty row");
  const empty = await session.executeScript(`
    const td = document.querySelector('table.records td.empty');
    const style = getComputedStyle(td);
    return [td.textContent, td.colSpan, style.paddingTop, style.paddingBottom, style.textAlign,
            document.querySelectorAll('table.records tbody tr').length,
            document.querySelector('table.records').getAttribute('aria-rowcount'),
            document.querySelector('.count-line').textContent];`);
  assert.deepEqual(empty, [
    "暂无记录，点击「新增记录」开始",
    6,
    "48px",
    "48px",
    "center",
    1,
    "2",
    ` 共 ${COUNT - 1} 条记录 `,
  ]);
  console.log("table: passed");
} catch (e) {
  failed = true;
  console.error(e);
  try {
    writeFileSync(join(screenshotDir, "table-failure.png"), await app.session.takeScreenshot(), "base64");
    console.error(`program's standard error:\n${app.stderr()}`);
  } catch {}
} finally {
  await app?.stop();
  await removeWork(work);
}
process.exit(failed ? 1 : 0);
