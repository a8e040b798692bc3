// Start-up of the desktop program against its floor: a minimal WebKitGTK
// program (webview_peer.c) that shows the same page, the Vite build of ui/.
// Both run under one private X server, one after the other, alternating which
// goes first in each round. Each is timed from just before it is spawned to
// the moment its page's load event has run (its files fetched, parsed and
// run), as the program's main loop learns it. The mark comes from
// startup_mark.so, preloaded into both, so the shipped program carries no
// benchmark code and both are measured alike. A run counts only when the
// page's scripts have built the page by then (its #app element has children);
// others are listed and left out. Each program's process group is killed
// after the mark, before the next start. Each keeps one private home folder
// for all its runs, made ready by a first start that is not counted, as a
// user's would be.
//
//   scripts/build release
//   xvfb-run -a node bench/window/startup.mjs [RUNS]
//
// RUNS: timed starts of each (default 15). Paths are those of the release
// tree; QUILLOCK_BENCH_TREE names another. Prints every time, the medians, the
// program's median over the peer's (the goal: at most 1.3), and the machine's
// load average before and after: take figures from one run, side by side.

import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const runs = Number(process.argv[2] ?? 15);
const tree = resolve(process.env.QUILLOCK_BENCH_TREE ?? "build/release");
const shim = join(tree, "bin/startup_mark.so");
const work = mkdtempSync(join(tmpdir(), "quillock-startup-bench-"));

const contenders = [
  { name: "quillock", argv: [join(tree, "bin/quillock")] },
  { name: "webview_peer", argv: [join(tree, "bin/webview_peer"), join(tree, "app/assets/ui-dist")] },
];
for (const path of [shim, ...contenders.flatMap((c) => c.argv)]) {
  if (!existsSync(path)) throw new Error(`${path} is missing: run scripts/build release`);
}
for (const c of contenders) {
  const home = join(work, c.name);
  for (const sub of ["config", "data", "cache"]) mkdirSync(join(home, sub), { recursive: true });
  c.env = {
    ...process.env,
    LD_PRELOAD: shim,
    HOME: home,
    NO_COLOR: "1",
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
  };
  c.times = [];
  c.unbuilt = [];
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function groupAlive(pgid) {
  try {
    execFileSync("pgrep", ["-g", String(pgid)], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

// Milliseconds from spawn to the mark, or the mark's line when the page was
// not built; the process group is gone on return.
async function startOnce(c) {
  const start = process.hrtime.bigint(); // CLOCK_MONOTONIC, as the mark's
  const child = spawn(c.argv[0], c.argv.slice(1), { env: c.env, detached: true, stdio: ["ignore", "ignore", "pipe"] });
  let text = "";
  try {
    const mark = await new Promise((done, fail) => {
      const timer = setTimeout(() => fail(new Error(`${c.name}: no page after 30 s\n${text}`)), 30000);
      child.stderr.on("data", (chunk) => {
        text += chunk;
        const line = text.match(/^startup-mark (loaded (\d+) (\d+)|failed) .*$/m);
        if (!line) return;
        clearTimeout(timer);
        done(line[1] !== "failed" && Number(line[3]) > 0 ? BigInt(line[2]) : line[0]);
      });
      child.on("exit", (code) => {
        clearTimeout(timer);
        fail(new Error(`${c.name} ended (${code}) before its page\n${text}`));
      });
    });
    return typeof mark === "bigint" ? Number(mark - start) / 1e6 : mark;
  } finally {
    child.removeAllListeners("exit");
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      /* already gone */
    }
    for (let i = 0; groupAlive(child.pid); i++) {
      // eslint-disable-next-line no-unsafe-finally -- leftover processes spoil every later figure
      if (i > 250) throw new Error(`${c.name}: processes left after 5 s`);
      await sleep(20);
    }
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

try {
  const loadBefore = load();
  for (const c of contenders) await startOnce(c); // first start: folders made, not counted
  for (let round = 0; round < runs; round++) {
    const order = round % 2 ? [...contenders].reverse() : contenders;
    for (const c of order) {
      const time = await startOnce(c);
      (typeof time === "number" ? c.times : c.unbuilt).push(time);
      await sleep(200);
    }
  }
  for (const c of contenders) {
    console.log(
      `${c.name.padEnd(13)} median ${median(c.times).toFixed(1)} ms  ` +
        `(min ${Math.min(...c.times).toFixed(1)}, max ${Math.max(...c.times).toFixed(1)}; ` +
        `${c.times.map((t) => t.toFixed(0)).join(" ")})`,
    );
  }
  for (const c of contenders) {
    if (c.unbuilt.length)
      console.log(`${c.name}: ${c.unbuilt.length} run(s) left out, page not built: ${c.unbuilt.join("; ")}`);
  }
  const ratio = median(contenders[0].times) / median(contenders[1].times);
  console.log(
    `start to page loaded, medians of ${contenders.map((c) => c.times.length).join(" and ")} runs: quillock / webview_peer = ${ratio.toFixed(2)} (goal <= 1.3)`,
  );
  console.log(`load average (1, 5, 15 min): before ${loadBefore}, after ${load()}`);
} finally {
  rmSync(work, { recursive: true, force: true });
}
