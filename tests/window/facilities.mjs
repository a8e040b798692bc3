// Real-window cases of the shell's facilities: start at login, dialogs, file
// access, opening URLs and process control. run.mjs calls facilityCases with
// its helpers.

import assert from "node:assert/strict";
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  realpathSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { answerWindow, windowsNamed, xdotool } from "./program.mjs";

const SCHEMES = ["http", "https", "mailto", "tel"];
const URL_REFUSED = "URL not allowed: only mailto:, tel:, http:// and https:// links can be opened";

function lines(file) {
  return existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean) : [];
}

// The pids running `program` whose HOME is `home`, and their command lines.
function instances(program, home) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== program) continue;
      const env = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
      if (!env.includes(`HOME=${home}`)) continue;
      found.push({ pid: Number(pid), cmdline: readFileSync(`/proc/${pid}/cmdline`, "utf8") });
    } catch {}
  }
  return found;
}

export async function facilityCases({ startProgram, check, waitFor, work, program, TITLE, IDENTIFIER }) {
  // The program runs from a folder whose name holds a space, which its
  // autostart entry must quote.
  const spaced = join(realpathSync(work), "with space");
  mkdirSync(spaced, { recursive: true });
  const copy = join(spaced, "quillock");
  copyFileSync(program, copy);
  chmodSync(copy, 0o755);

  // A handler of the four schemes, registered in the run's own XDG folders,
  // that writes down each URL it is handed.
  const home = join(realpathSync(work), "facilities");
  const opened = join(home, "opened.txt");
  const handler = join(home, "handler.sh");
  mkdirSync(join(home, "data", "applications"), { recursive: true });
  mkdirSync(join(home, "config"), { recursive: true });
  writeFileSync(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >>"${opened}"\n`);
  chmodSync(handler, 0o755);
  writeFileSync(
    join(home, "data", "applications", "quillock-test-handler.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test handler\nNoDisplay=true\nExec=${handler} %u\n` +
      `MimeType=${SCHEMES.map((s) => `x-scheme-handler/${s};`).join("")}inode/directory;\n`,
  );
  writeFileSync(
    join(home, "config", "mimeapps.list"),
    `[Default Applications]\n${SCHEMES.map((s) => `x-scheme-handler/${s}=quillock-test-handler.desktop\n`).join("")}` +
      "inode/directory=quillock-test-handler.desktop\n",
  );

  // No session bus: revealing a file falls back to opening its folder with
  // the handler above.
  const app = await startProgram("facilities", {
    program: copy,
    env: { GSETTINGS_BACKEND: "memory", DBUS_SESSION_BUS_ADDRESS: "disabled:" },
  });
  const { session } = app;

  await check("alert shows a native box and returns at once", async () => {
    assert.equal(await session.executeScript("alert('保险库已锁定'); return 'returned';"), "returned");
    await answerWindow(TITLE, [["key", "Return"]], 1);
  });

  await check("confirm is a promise: pending until answered, true exactly for OK", async () => {
    for (const [keys, expected] of [
      [[["key", "Return"]], true],
      [[["key", "alt+c"]], false],
      [[["key", "Escape"]], false],
    ]) {
      const pending = await session.executeScript(
        `window.confirmed = 'pending';
         const answer = confirm('删除这条记录?');
         answer.then((v) => { window.confirmed = v; });
         return [answer instanceof Promise, window.confirmed];`,
      );
      assert.deepEqual(pending, [true, "pending"]);
      await answerWindow(TITLE, keys, 1);
      await waitFor(
        async () => (await session.executeScript("return window.confirmed")) === expected,
        `confirm to answer ${expected}`,
      );
    }
  });

  await check("message answers the button chosen", async () => {
    for (const [buttons, key, expected] of [
      ["Ok", "Return", "Ok"],
      ["OkCancel", "Return", "Ok"],
      ["OkCancel", "alt+c", "Cancel"],
      ["YesNo", "alt+y", "Yes"],
      ["YesNo", "alt+n", "No"],
      ["YesNo", "Escape", "No"],
    ]) {
      const reply = app.invoke("dialog.message", { message: "继续?", title: "消息", kind: "warning", buttons });
      await answerWindow("消息", [["key", key]]);
      assert.deepEqual(await reply, ["ok", expected], `${buttons} ${key}`);
    }
    assert.deepEqual(await app.invoke("dialog.message", { message: "x", buttons: "YesNoCancel" }), [
      "err",
      'invalid args `buttons` for command `dialog.message`: unknown value "YesNoCancel", expected one of Ok, OkCancel, YesNo',
    ]);
  });

  await check("the save dialog answers a typed path, and null on cancel", async () => {
    const typed = join(app.home, "typed export.csv");
    let reply = app.invoke("dialog.save", {
      title: "导出",
      defaultPath: "quillock-export.csv",
      filters: [{ name: "CSV", extensions: ["csv"] }],
    });
    await answerWindow("导出", [
      ["key", "ctrl+a"],
      ["type", "--delay", "5", typed],
      ["key", "Return"],
    ]);
    assert.deepEqual(await reply, ["ok", typed]);
    reply = app.invoke("dialog.save", { title: "导出", defaultPath: join(app.home, "default.csv") });
    await answerWindow("导出", [["key", "Return"]]);
    assert.deepEqual(await reply, ["ok", join(app.home, "default.csv")]);
    reply = app.invoke("dialog.save", { title: "导出" });
    await answerWindow("导出", [["key", "Escape"]]);
    assert.deepEqual(await reply, ["ok", null]);
  });

  await check("start at login: enable writes the entry, is_enabled follows it, disable removes it", async () => {
    const entry = join(app.home, "config", "autostart", `${IDENTIFIER}.desktop`);
    assert.deepEqual(await app.invoke("autostart.is_enabled", {}), ["ok", false]);
    assert.deepEqual(await app.invoke("autostart.enable", {}), ["ok", null]);
    assert.equal(
      readFileSync(entry, "utf8"),
      `[Desktop Entry]\nType=Application\nName=${TITLE}\nExec="${copy}"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n`,
    );
    assert.equal(statSync(entry).mode & 0o777, 0o600);
    assert.deepEqual(await app.invoke("autostart.is_enabled", {}), ["ok", true]);
    assert.deepEqual(await app.invoke("autostart.disable", {}), ["ok", null]);
    assert.equal(existsSync(entry), false);
    assert.deepEqual(await app.invoke("autostart.is_enabled", {}), ["ok", false]);
  });

  await check("file access reaches the program's folders and refuses the rest", async () => {
    const config = join(app.home, "config", IDENTIFIER);
    const data = join(app.home, "data", IDENTIFIER);
    const cache = join(app.home, "cache", IDENTIFIER);
    const text = "第一行\r\nsecond\n";
    mkdirSync(join(data, "logs"), { recursive: true });
    writeFileSync(join(config, "notes.txt"), text);
    writeFileSync(join(app.home, "outside.txt"), "outside");
    symlinkSync(app.home, join(data, "out"));
    const outside = join(app.home, "outside.txt");
    const cases = [
      ["fs.exists", { path: join(config, "notes.txt") }, ["ok", true]],
      ["fs.exists", { path: join(data, "missing") }, ["ok", false]],
      ["fs.read_text_file", { path: join(config, "notes.txt") }, ["ok", text]],
      ["fs.read_file", { path: join(config, "notes.txt") }, ["ok", [...Buffer.from(text)]]],
      ["fs.mkdir", { path: join(data, "logs", "a", "b"), recursive: true }, ["ok", null]],
      [
        "fs.read_dir",
        { path: join(data, "logs") },
        ["ok", [{ name: "a", isDirectory: true, isFile: false, isSymlink: false }]],
      ],
      [
        "fs.exists",
        { path: `${data}/../../outside.txt` },
        ["err", `forbidden path: ${data}/../../outside.txt leads outside the program's folders`],
      ],
      [
        "fs.read_text_file",
        { path: join(data, "out", "outside.txt") },
        ["err", `forbidden path: ${data}/out/outside.txt leads outside the program's folders`],
      ],
      ["fs.read_file", { path: outside }, ["err", `forbidden path: ${outside} is outside the program's folders`]],
      ["fs.exists", { path: `${config}/notes.txt\u0000.png` }, ["err", "path contains a NUL byte"]],
      [
        "fs.read_dir",
        { path: join(data, "webkit") },
        ["err", `forbidden path: ${data}/webkit is the web view's own data`],
      ],
      [
        "fs.exists",
        { path: join(cache, "webkit", "x") },
        ["err", `forbidden path: ${cache}/webkit/x is the web view's own data`],
      ],
    ];
    for (const [cmd, args, expected] of cases)
      assert.deepEqual(await app.invoke(cmd, args), expected, `${cmd} ${args.path}`);

    const [ok, handle] = await app.invoke("fs.read_text_file_lines", { path: join(config, "notes.txt") });
    assert.equal(ok, "ok");
    for (const line of ["第一行", "second", null]) {
      assert.deepEqual(await app.invoke("fs.read_text_file_lines_next", { handle }), ["ok", line]);
    }
  });

  await check("open_url hands the four schemes to the desktop's handler and refuses the rest", async () => {
    rmSync(opened, { force: true });
    const urls = ["https://example.com/a?b=1", "http://127.0.0.1:9/", "mailto:someone@example.com", "tel:+4930123"];
    for (const url of urls) assert.deepEqual(await app.invoke("opener.open_url", { url }), ["ok", null], url);
    await waitFor(() => lines(opened).length === urls.length, "the handler to be started for each");
    assert.deepEqual(lines(opened).sort(), [...urls].sort());
    for (const url of ["file:///etc/passwd", "javascript:alert(1)", "data:text/html,x"]) {
      assert.deepEqual(await app.invoke("opener.open_url", { url }), ["err", URL_REFUSED], url);
    }
  });

  await check("reveal_item_in_dir opens the item's folder; a missing item is refused", async () => {
    rmSync(opened, { force: true });
    const item = join(app.home, "shown.csv");
    writeFileSync(item, "");
    assert.deepEqual(await app.invoke("opener.reveal_item_in_dir", { path: item }), ["ok", null]);
    await waitFor(() => lines(opened).length === 1, "the folder to be opened");
    assert.deepEqual(lines(opened), [app.home]);
    assert.deepEqual(await app.invoke("opener.reveal_item_in_dir", { path: join(app.home, "gone.csv") }), [
      "err",
      `cannot show ${join(app.home, "gone.csv")}: No such file or directory (os error 2)`,
    ]);
  });

  await check("a clicked link with target _blank, Ctrl or Shift opens outside; the window stays", async () => {
    rmSync(opened, { force: true });
    await session.executeScript(
      `for (const [id, href, target] of arguments[0]) {
         const a = document.createElement('a');
         a.id = id; a.href = href; a.textContent = id; a.style.display = 'block';
         if (target) a.target = target;
         document.body.appendChild(a);
       }`,
      [
        ["blank", "https://example.com/blank", "_blank"],
        ["ctrl", "https://example.com/ctrl", ""],
        ["shift", "mailto:shift@example.com", ""],
        ["file", "file:///etc/hostname", "_blank"],
      ],
    );
    await session.findElement(By.id("blank")).click();
    await session.findElement(By.id("file")).click();
    // WebDriver's actions click without the held modifier here, so these
    // clicks are real X input: the pointer on the link, the key held.
    const [main] = windowsNamed(`^${TITLE}$`);
    const at = Object.fromEntries(
      xdotool("getwindowgeometry", "--shell", String(main))
        .trim()
        .split("\n")
        .map((l) => l.split("=")),
    );
    for (const [id, key] of [
      ["ctrl", "ctrl"],
      ["shift", "shift"],
    ]) {
      const rect = await session.findElement(By.id(id)).getRect();
      xdotool("windowfocus", "--sync", String(main));
      xdotool(
        "mousemove",
        "--sync",
        String(Number(at.X) + Math.round(rect.x) + 5),
        String(Number(at.Y) + Math.round(rect.y) + 5),
        "keydown",
        key,
        "click",
        "1",
        "keyup",
        key,
      );
    }
    await waitFor(() => lines(opened).length === 3, "three links opened outside");
    assert.deepEqual(lines(opened).sort(), [
      "https://example.com/blank",
      "https://example.com/ctrl",
      "mailto:shift@example.com",
    ]);
    assert.equal(await session.getCurrentUrl(), "quillock://localhost/index.html");
    assert.equal((await session.getAllWindowHandles()).length, 1);
  });

  await check("process.exit ends the program with its code", async () => {
    app.invoke("process.exit", { code: 7 }).catch(() => {});
    await waitFor(() => app.exitCode() !== null, "the program to exit");
    assert.equal(app.exitCode(), 7);
  });
  await app.stop();

  const first = await startProgram("restart");
  await check("process.restart starts the same program again with the same arguments", async () => {
    const before = instances(program, first.home);
    assert.equal(before.length, 1);
    assert.match(before[0].cmdline, /\0--automation\0$/);
    first.invoke("process.restart", {}).catch(() => {});
    await waitFor(() => first.exitCode() !== null, "the first instance to end");
    assert.equal(first.exitCode(), 0);
    let after = [];
    await waitFor(() => (after = instances(program, first.home)).length === 1, "the new instance");
    try {
      assert.notEqual(after[0].pid, before[0].pid);
      assert.equal(after[0].cmdline, before[0].cmdline);
      // A start under the sanitizers on a loaded machine may take a while.
      await waitFor(
        () => {
          // An instance that ends by itself would only show as a missing window.
          if (!existsSync(`/proc/${after[0].pid}`)) {
            throw new Error(`the new instance ended by itself; its standard error:\n${first.stderr().slice(-2000)}`);
          }
          return windowsNamed(`^${TITLE}$`).length === 1;
        },
        "its window",
        60000,
      );
    } finally {
      // Gone already when it failed to start: its own failure is the one to report.
      try {
        process.kill(after[0].pid, "SIGTERM");
      } catch {}
    }
  });
  await first.stop();
}
