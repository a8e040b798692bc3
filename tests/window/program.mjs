// What the real-window tests share: a run of the desktop program in a home of
// its own, started by WebKitWebDriver with --automation, and the waiting and
// reporting helpers around it.

import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { constants, tmpdir } from "node:os";
import { spawn, spawnSync } from "node:child_process";
import { createServer } from "node:net";
import { join, resolve } from "node:path";
import { Builder } from "selenium-webdriver";

export const IDENTIFIER = "com.nelka.quillock";
export const TITLE = "匣守星 Quillock";

export function freePort() {
  return new Promise((done) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

export function sleep(ms) {
  return new Promise((done) => setTimeout(done, ms));
}

export async function waitFor(predicate, what, ms = 15000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await predicate()) return;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// A script of named checks run as `node SCRIPT.mjs PROGRAM`: the program's
// path, a fresh work folder, and checks that go on after one fails. Each
// check prints "ok" or "FAIL" with its error; `finish` removes the work
// folder (unless QUILLOCK_KEEP_TEST_HOME is set) and ends the process,
// non-zero when any check failed.
export function checkRun(script, what) {
  const program = process.argv[2] && resolve(process.argv[2]);
  if (!program) {
    console.error(`usage: node ${script}.mjs PROGRAM`);
    process.exit(2);
  }
  const work = mkdtempSync(join(tmpdir(), `quillock-${script}-`));
  let failures = 0;
  return {
    program,
    work,
    async check(name, body) {
      try {
        await body();
        console.log(`ok   ${name}`);
      } catch (e) {
        failures++;
        console.log(`FAIL ${name}\n${e && e.stack ? e.stack : e}`);
      }
    },
    async finish() {
      if (!process.env.QUILLOCK_KEEP_TEST_HOME) await removeWork(work);
      if (failures) {
        console.log(`${failures} window test(s) failed`);
        process.exit(1);
      }
      console.log(`all ${what} passed`);
    },
  };
}

// The pids of processes whose HOME lies in `work`: the programs a test
// started, their web processes and anything they started in turn.
export function processesIn(work) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      const home = readFileSync(`/proc/${pid}/environ`, "utf8")
        .split("\0")
        .find((v) => v.startsWith("HOME="));
      if (home && (home === `HOME=${work}` || home.startsWith(`HOME=${work}/`))) found.push(Number(pid));
    } catch {}
  }
  return found;
}

// Removes a test's work folder once nothing started in it runs any more: a
// program going down still writes below its home. What is still running
// after a while is ended, so that no run outlives its test.
export async function removeWork(work) {
  const gone = () => processesIn(work).length === 0;
  await waitFor(gone, "the test's programs to end", 15000).catch(() => {
    for (const pid of processesIn(work)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {}
    }
  });
  await waitFor(gone, "the test's programs to end after SIGKILL", 5000);
  rmSync(work, { recursive: true, force: true, maxRetries: 10 });
}

// The home folder of a run: its config, data and cache folders below it.
export function homeEnvironment(home) {
  return {
    HOME: home,
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
  };
}

// One run of `program` in `home`: WebKitWebDriver starts it through a
// wrapper that records its standard output and exit code. `settings`, when
// given, is written as its config.json first; `ready` is a page script that
// returns true once the page is up.
export async function startProgram(program, home, { settings = null, env = {}, ready }) {
  const config = join(home, "config");
  mkdirSync(join(config, IDENTIFIER), { recursive: true });
  if (settings !== null) writeFileSync(join(config, IDENTIFIER, "config.json"), settings);
  const wrapper = join(home, "program.sh");
  const stdoutFile = join(home, "stdout");
  const codeFile = join(home, "exit-code");
  writeFileSync(
    wrapper,
    `#!/bin/sh\nrm -f "${codeFile}"\n"${program}" "$@" >"${stdoutFile}" 2>"${join(home, "stderr")}"\necho $? >"${codeFile}"\n`,
  );
  chmodSync(wrapper, 0o755);
  const drivers = [];
  const { session } = await driverSession(drivers, [], env, home, { binary: wrapper, args: ["--automation"] }, ready);
  return {
    program,
    home,
    session,
    // The driver that started the program.
    driver: drivers[0],
    // A lock with a vault open ends the page's process, and WebDriver's
    // session with it, while the program runs on: a driver of its own then
    // attaches to the program through the inspector address that the first
    // one gave it, for a session on the page that took the old one's place.
    async reattach(readyAgain) {
      const pid = programPid(program, home);
      if (pid === null) throw new Error("the program has ended");
      const inspector = readFileSync(`/proc/${pid}/environ`, "utf8")
        .split("\0")
        .find((v) => v.startsWith("WEBKIT_INSPECTOR_SERVER="));
      if (!inspector) throw new Error("the program has no inspector address");
      const target = inspector.slice(inspector.indexOf("=") + 1);
      this.session = (await driverSession(drivers, [`--target=${target}`], env, home, {}, readyAgain)).session;
      return this.session;
    },
    stdout: () => readFileSync(stdoutFile, "utf8"),
    stderr: () => readFileSync(join(home, "stderr"), "utf8"),
    exitCode: () => (existsSync(codeFile) ? Number(readFileSync(codeFile, "utf8")) : null),
    // How the run stands, for a failure report. WebKitWebDriver answers a
    // command that was under way when the program ended with "unknown error"
    // and no message, so a failed command says nothing of this by itself.
    async state() {
      const ended = () => existsSync(codeFile) || programPid(program, home) === null;
      await waitFor(ended, "the program to end", 1000).catch(() => {});
      if (!ended()) return "the program is running";
      // The wrapper notes the code just after the program's end.
      await waitFor(() => existsSync(codeFile), "the run's exit code", 1000).catch(() => {});
      if (!existsSync(codeFile)) return "the program has ended (no exit code noted)";
      const code = Number(readFileSync(codeFile, "utf8"));
      const signal = Object.keys(constants.signals).find((name) => constants.signals[name] === code - 128);
      return code > 128 && signal ? `the program was ended by ${signal}` : `the program exited with code ${code}`;
    },
    script(body, ...args) {
      return this.session.executeAsyncScript(body, ...args);
    },
    async stop() {
      try {
        await this.session.quit();
      } catch {}
      for (const driver of drivers) driver.kill();
    },
  };
}

// A WebKitWebDriver (added to `drivers`) started with `args`, and a session
// of it whose page answers `ready`. A start that fails ends its driver (and
// with it a program it started), so that no driver outlives the test.
async function driverSession(drivers, args, env, home, browserOptions, ready) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, ...args], {
    stdio: "ignore",
    // GSettings in memory: nothing of the desktop's settings daemon is
    // started for the run, nor written below its home as it ends.
    env: { ...process.env, GSETTINGS_BACKEND: "memory", ...homeEnvironment(home), ...env },
  });
  drivers.push(driver);
  let session;
  try {
    for (let attempt = 0; !session; attempt++) {
      try {
        session = await new Builder()
          .usingServer(`http://127.0.0.1:${port}`)
          .withCapabilities({ browserName: "quillock", "webkitgtk:browserOptions": browserOptions })
          .build();
      } catch (e) {
        if (attempt > 50) throw e;
        await sleep(100);
      }
    }
    await waitFor(async () => (await session.executeScript(ready)) === true, "the page");
  } catch (e) {
    await session?.quit().catch(() => {});
    driver.kill();
    throw e;
  }
  return { session };
}

// The window tests' own page (tests/window/pages): up once its status line
// says so.
export const PROBE_READY = "return document.getElementById('status')?.textContent === 'ready'";

// A run of the program on the window tests' own page, with the page's invoke:
// ["ok", value] or ["err", text].
export async function startProbeProgram(program, home, { settings = null, env = {} } = {}) {
  const app = await startProgram(program, home, { settings, env, ready: PROBE_READY });
  app.invoke = (cmd, args) =>
    app.session.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.probe.invoke(arguments[0], arguments[1]).then((v) => done(["ok", v]), (e) => done(["err", e]));`,
      cmd,
      args,
    );
  return app;
}

// The pid of the process running `program` whose HOME is `home`.
export function programPid(program, home) {
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      if (readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0] !== program) continue;
      if (readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(`HOME=${home}`)) return Number(pid);
    } catch {}
  }
  return null;
}

// Ends a run whose WebDriver session may be gone: locking a vault ends the
// page's web process, and WebDriver's session with it, while the program
// runs on. The program is ended by its pid.
export async function endProgram(app) {
  const pid = programPid(app.program, app.home);
  await app.stop();
  if (pid !== null && programPid(app.program, app.home) === pid) {
    try {
      process.kill(pid, "SIGTERM");
    } catch {}
  }
  await waitFor(() => programPid(app.program, app.home) === null, "the program to end");
  // The wrapper notes the exit code last; a run started next in the same
  // home must not find this one's.
  await waitFor(() => app.exitCode() !== null, "the run's exit code");
}

export function xdotool(...args) {
  const run = spawnSync("xdotool", args, { encoding: "utf8" });
  if (run.status !== 0 && args[0] !== "search") throw new Error(`xdotool ${args.join(" ")}: ${run.stderr}`);
  return run.stdout;
}

// Visible windows whose title matches the pattern `name`, oldest first.
export function windowsNamed(name) {
  return xdotool("search", "--onlyvisible", "--name", name)
    .split("\n")
    .filter(Boolean)
    .map(Number)
    .sort((a, b) => a - b);
}

// Waits for a native box or chooser titled `title` (besides `others` windows
// of that title), gives it the keyboard and plays `keys` on it (each an
// xdotool command), then waits for it to close.
export async function answerWindow(title, keys, others = 0) {
  let ids = [];
  await waitFor(() => (ids = windowsNamed(`^${title}$`)).length > others, `a window titled ${title}`);
  xdotool("windowfocus", "--sync", String(ids[ids.length - 1]));
  for (const k of keys) xdotool(...k);
  await waitFor(() => windowsNamed(`^${title}$`).length === others, `the window titled ${title} to close`);
}
