// How long the records table takes with many records, in Chromium, with the
// real core answering through quillock-command-runner:
//   - from a click on "解锁" to the table drawn with every row,
//   - from one keystroke in the search field to the filtered table drawn.
// "Drawn" is the second animation frame after the change, i.e. after the
// browser has laid out and painted the first frame that shows it.
//
//   node bench/table.mjs COMMAND_RUNNER VAULT_TOOL [RECORDS]

import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { buildPage, CommandRunner, launchBrowser, startServer, tempDir } from '../tests/journey/harness.mjs';

const [runnerBinary, vaultTool] = process.argv.slice(2, 4).map((p) => p && resolve(p));
const count = Number(process.argv[4] ?? 10000);
if (!runnerBinary || !vaultTool) {
  console.error('usage: node bench/table.mjs COMMAND_RUNNER VAULT_TOOL [RECORDS]');
  process.exit(2);
}
const PASSWORD = 'bench password';
const ROUNDS = 5;

const work = tempDir('quillock-ui-bench-');
const configHome = join(work, 'config');
mkdirSync(configHome);
const vaultPath = join(work, 'bench.qldb');
execFileSync(vaultTool, ['fill', vaultPath, PASSWORD, String(count)]);
const runner = new CommandRunner(runnerBinary, configHome);
const { server, origin } = await startServer(buildPage(join(work, 'dist')), runner);
const context = await launchBrowser(work);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs) =>
  `median ${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`;

// Runs in the page: applies `change`, then resolves with the time until the
// second frame after the table has `rows` rows (any change of the document
// when rows < 0). Each of window.__rendered and window.__laidOut holds a time
// on the way: the rows in the document (Vue has patched, before style,
// layout and paint), and the table styled and laid out (forced at once, as
// the next frame would do it anyway).
function timeUntilRows() {
  window.__timeUntilRows = (change, rows) =>
    new Promise((done) => {
      const t0 = performance.now();
      window.__started = t0;
      const ready = () => rows < 0 || document.querySelectorAll('table.records tbody tr td.title').length === rows;
      // Observers hear of Vue's patch in the microtask right after it.
      const observer = new MutationObserver(() => {
        if (!ready()) return;
        observer.disconnect();
        window.__rendered = performance.now() - t0;
        document.querySelector('table.records').offsetHeight;
        window.__laidOut = performance.now() - t0;
        requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t0)));
      });
      observer.observe(document.body, { childList: true, subtree: true, characterData: true });
      change();
    });
}

try {
  const page = context.pages()[0] ?? (await context.newPage());
  await page.addInitScript(timeUntilRows);
  const unlockTimes = [];
  const renderedTimes = [];
  const laidOutTimes = [];
  const replyTimes = [];
  const nativeTimes = [];
  for (let i = 0; i < ROUNDS; i++) {
    await runner.call('lock_vault');
    await runner.call('save_config', { config: { general: { last_vault_path: vaultPath } } });
    await page.goto(origin + '/');
    await page.locator('input[placeholder="主密码"]').fill(PASSWORD);
    unlockTimes.push(
      await page.evaluate(
        (rows) =>
          window.__timeUntilRows(
            () => [...document.querySelectorAll('button')].find((b) => b.textContent === '解锁').click(),
            rows,
          ),
        count,
      ),
    );
    renderedTimes.push(await page.evaluate(() => window.__rendered));
    laidOutTimes.push(await page.evaluate(() => window.__laidOut));
    replyTimes.push(await page.evaluate(() => window.__repliedAt.get_records - window.__started));
    // The native part alone: the same open and list, straight to the runner.
    await runner.call('lock_vault');
    const t0 = performance.now();
    await runner.call('open_vault', { path: vaultPath, masterPassword: PASSWORD });
    await runner.call('get_records');
    nativeTimes.push(performance.now() - t0);
  }
  console.log(`${count} records: unlock -> table drawn: ${fmt(unlockTimes)}`);
  console.log(`  get_records answered in the page: ${fmt(replyTimes)}`);
  console.log(`  rows in the document (before style, layout, paint): ${fmt(renderedTimes)}`);
  console.log(`  ... and styled and laid out: ${fmt(laidOutTimes)}`);
  console.log(`  open_vault + get_records in the runner alone: ${fmt(nativeTimes)}`);

  // Keystrokes: each case types one character into the search field as it
  // stands and waits for the table it gives. Every generated record has
  // "example.com" in its user name and address, and none has a "z".
  const cases = [
    ['"" -> "7" (a fifth of the rows stay)', '', '7'],
    ['"7" -> "77" (fewer rows)', '7', '77'],
    ['"12345" -> "1234" (a few rows to a few more)', '12345', '1234'],
    ['"z" -> "" (from none back to every row)', 'z', ''],
  ];
  for (const [label, before, after] of cases) {
    const times = [];
    const rendered = [];
    const laidOut = [];
    for (let i = 0; i < ROUNDS; i++) {
      times.push(
        await page.evaluate(
          async ([b, a]) => {
            const input = document.querySelector('input[placeholder="搜索标题/用户名/网址..."]');
            // (Only a change of the table ends a wait.)
            if (input.value !== b)
              await window.__timeUntilRows(() => {
                input.value = b;
                input.dispatchEvent(new Event('input'));
              }, -1);
            return window.__timeUntilRows(() => {
              input.value = a;
              input.dispatchEvent(new Event('input'));
            }, -1);
          },
          [before, after],
        ),
      );
      rendered.push(await page.evaluate(() => window.__rendered));
      laidOut.push(await page.evaluate(() => window.__laidOut));
    }
    console.log(`keystroke ${label}: ${fmt(times)}`);
    console.log(`  rows in the document ${fmt(rendered)}; styled and laid out ${fmt(laidOut)}`);
  }
} finally {
  await context.close();
  server.close();
  runner.close();
  rmSync(work, { recursive: true, force: true });
}
