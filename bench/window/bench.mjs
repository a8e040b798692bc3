// Whole-program figures of the desktop program's window, under a private X
// server, driven through WebKitWebDriver like the window tests:
//
//   xvfb-run -a node bench/window/bench.mjs PROGRAM VAULT_TOOL
//
// PROGRAM: the program built with the test pages (quillock-window-test);
// VAULT_TOOL: tests/vault's vault_tool, which seals a vault of N records.
// Prints: start of the process to the page's load event; the mean, median and
// 90th percentile of 1,000 sequential is_unlocked round trips from the page;
// peak memory (VmHWM) of the program after start and after listing 10,000
// records, and the web process's resident memory beside it. startup.mjs
// compares the start-up with a minimal WebKitGTK program's, without WebDriver.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { PROBE_READY, startProgram } from "../../tests/window/program.mjs";

const [program, vaultTool] = process.argv.slice(2).map((p) => p && resolve(p));
const work = mkdtempSync(join(tmpdir(), "quillock-window-bench-"));

const app = await startProgram(program, work, { ready: PROBE_READY });
const { session } = app;

const pid = execFileSync("pgrep", ["-n", "-f", `^${program}`], { encoding: "utf8" }).trim();
const status = (p) => readFileSync(`/proc/${p}/status`, "utf8");
const field = (text, name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, "m"))[1]);
const webPid = execFileSync("pgrep", ["-n", "WebKitWebProces"], { encoding: "utf8" }).trim();

// Process start in epoch milliseconds: boot time (now less the uptime; the
// btime of /proc/stat is cut to whole seconds) + start ticks.
const bootMs = Date.now() - Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]) * 1000;
const ticks = Number(readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[19]);
const startMs = bootMs + ticks * 10;
// The page's load event: its files served, parsed and run, the first frame due.
const loaded = await session.executeScript("return performance.timing.loadEventEnd");
console.log(`start of the process to the page loaded: ${Math.round(loaded - startMs)} ms (10 ms resolution)`);

const trips = await session.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  (async () => {
    // The page's clock is coarse (whole milliseconds): the mean comes from
    // the total, the median from the rounded single times.
    const times = [];
    const start = performance.now();
    for (let i = 0; i < 1000; i++) {
      const t0 = performance.now();
      await window.probe.invoke('is_unlocked');
      times.push(performance.now() - t0);
    }
    const mean = (performance.now() - start) / 1000;
    times.sort((a, b) => a - b);
    return [mean, times[500], times[900]];
  })().then(done);`);
console.log(
  `is_unlocked round trip, 1,000 sequential: mean ${trips[0].toFixed(3)} ms, ` +
    `median ${trips[1]} ms, p90 ${trips[2]} ms (page clock in whole ms)`,
);
console.log(
  `peak memory after start: program ${field(status(pid), "VmHWM")} kB, web process ${field(status(webPid), "VmRSS")} kB`,
);

const vault = join(work, "big.qlk");
execFileSync(vaultTool, ["fill", vault, "bench password", "10000"]);
const listed = await session.executeAsyncScript(
  `
  const done = arguments[arguments.length - 1];
  (async () => {
    await window.probe.invoke('open_vault', { path: arguments[0], masterPassword: 'bench password' });
    const records = await window.probe.invoke('get_records');
    const list = document.createElement('ul');
    for (const r of records) { const li = document.createElement('li'); li.textContent = r.title; list.appendChild(li); }
    document.body.appendChild(list);
    return records.length;
  })().then(done, (e) => done(String(e)));`,
  vault,
);
await new Promise((r) => setTimeout(r, 500));
console.log(
  `after listing ${listed} records: program ${field(status(pid), "VmHWM")} kB peak, web process ${field(status(webPid), "VmHWM")} kB peak`,
);

await app.stop();
rmSync(work, { recursive: true, force: true });
