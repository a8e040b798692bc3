// The built page in Chromium, with the real core behind it: create a vault,
// add, search and edit records, lock and unlock, switch vaults, use the
// generator, the audit and the settings. What only the program's window has
// (native boxes and choosers, the clipboard, the updater, a new start) is
// the window journey's (tests/window/journey.mjs). Screenshots of the lock
// screen and of each view go to SCREENSHOT_DIR.
//
//   node run.mjs COMMAND_RUNNER SCREENSHOT_DIR

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { buildPage, CommandRunner, launchBrowser, startServer, tempDir } from './harness.mjs';

const [runnerBinary, screenshotDir] = process.argv.slice(2).map((p) => p && resolve(p));
if (!runnerBinary || !screenshotDir) {
  console.error('usage: node run.mjs COMMAND_RUNNER SCREENSHOT_DIR');
  process.exit(2);
}
mkdirSync(screenshotDir, { recursive: true });

const MASTER = 'journey 主密码 2026';
const OTHER_MASTER = 'other vault pw';
const SECRET = 'JBSWY3DPEHPK3PXP';

const work = tempDir('quillock-ui-journey-');
const configHome = join(work, 'config');
mkdirSync(configHome);
const vaultPath = join(work, 'journey.qldb');
const otherPath = join(work, 'other.qldb');
// 700 minutes is no choice of the settings view: it shows an empty choice
// once the settings are read, and keeps the value.
const settingsFile = join(configHome, 'com.nelka.quillock/config.json');
const startSettings = {
  lock_timeout_minutes: 700,
  clipboard_clear_seconds: 30,
  theme: 'dark',
  auto_start: false,
  minimize_to_tray: true,
  last_vault_path: '',
  vault_name: '默认保险库',
};
mkdirSync(dirname(settingsFile));
writeFileSync(settingsFile, JSON.stringify({ general: startSettings }));
const runner = new CommandRunner(runnerBinary, configHome);
let context;
let server;

function step(name) {
  console.log(`journey: ${name}`);
}

try {
  const files = buildPage(join(work, 'dist'));
  const started = await startServer(files, runner);
  server = started.server;
  const origin = started.origin;
  context = await launchBrowser(work);
  const page = context.pages()[0] ?? (await context.newPage());
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) pageErrors.push(m.text());
  });
  // The browser asks for a favicon of its own; the icon is stored by the
  // program's build and may be missing from a page-only build.
  const allowedMissing = new Set(['/favicon.ico', ...(files.has('/icon.png') ? [] : ['/icon.png'])]);
  page.on('response', (r) => {
    const path = new URL(r.url()).pathname;
    if (r.status() >= 400 && !allowedMissing.has(path)) pageErrors.push(`${r.status()} ${path}`);
  });

  const shot = (name) => page.screenshot({ path: join(screenshotDir, `${name}.png`) });
  const byPlaceholder = (text) => page.locator(`input[placeholder="${text}"]`);
  const buttonNamed = (text) => page.getByRole('button', { name: text, exact: true });
  const errorLine = page.locator('.error-line');
  const rowTitles = () => page.locator('table.records td.title').allTextContents();
  // The records view loads its rows asynchronously after a save, an unlock or
  // a switch: wait for the expected titles, then compare (for the message).
  const expectTitles = async (expected) => {
    await page
      .waitForFunction(
        (want) =>
          JSON.stringify([...document.querySelectorAll('table.records td.title')].map((td) => td.textContent)) === want,
        JSON.stringify(expected),
        { timeout: 10000 },
      )
      .catch(() => {});
    assert.deepEqual(await rowTitles(), expected);
  };
  const countLine = page.locator('.count-line');

  step('lock screen');
  await page.goto(origin + '/');
  await byPlaceholder('设置主密码').waitFor();
  // The name comes from the program, after the page has started.
  await page.waitForFunction(() => document.title !== '');
  assert.equal(await page.title(), '匣守星 Quillock');
  assert.equal(await page.locator('.lock-heading').textContent(), '匣守星 Quillock');
  await shot('lock-create');

  step('create a vault');
  await byPlaceholder('设置主密码').fill('short');
  await buttonNamed('创建保险库').click();
  assert.equal(await errorLine.textContent(), '主密码至少 8 位');
  await byPlaceholder('设置主密码').fill(MASTER);
  await byPlaceholder('确认主密码').fill(`${MASTER}!`);
  await buttonNamed('创建保险库').click();
  await page.waitForFunction(() => document.querySelector('.error-line')?.textContent === '两次密码不一致');
  await byPlaceholder('确认主密码').fill(MASTER);
  await byPlaceholder('保险库文件路径').fill(vaultPath);
  await byPlaceholder('确认主密码').press('Enter');
  await page.locator('.main-layout').waitFor();
  assert.equal(await page.locator('.vault-name').textContent(), 'journey');
  assert.equal(await page.locator('td.empty').textContent(), '暂无记录，点击「新增记录」开始');
  assert.equal(statSync(vaultPath).mode & 0o777, 0o600);

  step('add three records');
  const records = [
    { title: 'GitHub', username: 'octo@example.com', url: 'https://github.com', folder: '工作', totp: SECRET },
    { title: '招商银行', username: 'zhang.san', url: 'https://bank.example.cn', folder: '财务' },
    { title: 'Webmail', username: 'ΑΛΕΞ', url: '', folder: '个人' },
  ];
  for (const r of records) {
    await buttonNamed('+ 新增记录').click();
    const dialog = page.locator('.dialog');
    assert.equal(await dialog.locator('h2').textContent(), '新增记录');
    await byPlaceholder('如：GitHub').fill(r.title);
    await byPlaceholder('账号/邮箱').fill(r.username);
    await buttonNamed('🎲').click();
    await page.waitForFunction(() => document.querySelector('#record-password').value.length === 20);
    r.password = await page.locator('#record-password').inputValue();
    await byPlaceholder('https://...').fill(r.url);
    await dialog.locator('select').selectOption(r.folder);
    if (r.totp) {
      await byPlaceholder('可选，如 QRTXKVAZ7LMNPW2E').fill(r.totp);
      await dialog.locator('.preview .code').waitFor();
      assert.match(await dialog.locator('.preview .code').textContent(), /^\d{6}$/);
      assert.match(await dialog.locator('.preview .seconds').textContent(), /^\(\d+s\)$/);
      await shot('editor');
    }
    await buttonNamed('保存').click();
    await dialog.waitFor({ state: 'detached' });
  }
  await expectTitles(records.map((r) => r.title));
  assert.equal(await countLine.textContent(), ' 共 3 条记录 ');
  assert.deepEqual(await page.locator('table.records tbody tr td:nth-child(5)').allTextContents(), ['🔐', '-', '-']);
  assert.deepEqual(await page.locator('table.records td.url').allTextContents(), [
    'https://github.com',
    'https://bank.example.cn',
    '-',
  ]);
  assert.deepEqual(await page.locator('table.records .tag').allTextContents(), ['工作', '财务', '个人']);
  await shot('records');

  step('the records table at two window sizes');
  // Cut cells carry their whole text; the row buttons are never cut and the
  // table never needs a horizontal scroll; the address has its share.
  assert.deepEqual(await page.locator('table.records td.url').evaluateAll((tds) => tds.map((td) => td.title)), [
    'https://github.com',
    'https://bank.example.cn',
    '',
  ]);
  const tableLayout = () =>
    page.evaluate(() => {
      const table = document.querySelector('table.records').getBoundingClientRect();
      const content = document.querySelector('.content');
      const lastButton = document.querySelector('table.records .row-btn.danger').getBoundingClientRect();
      const url = document.querySelectorAll('table.records th')[2].getBoundingClientRect();
      const rows = [...document.querySelectorAll('table.records tbody tr')].map(
        (tr) => tr.getBoundingClientRect().height,
      );
      return {
        urlShare: url.width / table.width,
        buttonsInside: lastButton.right <= table.right,
        scrolls: content.scrollWidth > content.clientWidth,
        rows: [...new Set(rows)],
      };
    });
  for (const [width, height, minUrlShare] of [
    [1280, 800, 0.3],
    [900, 600, 0.15],
  ]) {
    await page.setViewportSize({ width, height });
    const layout = await tableLayout();
    assert.ok(layout.urlShare >= minUrlShare, `${width}: the address has ${layout.urlShare} of the table`);
    assert.deepEqual([layout.buttonsInside, layout.scrolls, layout.rows], [true, false, [52]], `${width}`);
    await shot(`records-${width}x${height}`);
  }

  step('search');
  const search = byPlaceholder('搜索标题/用户名/网址...');
  await search.fill('GITHUB');
  await expectTitles(['GitHub']);
  await search.fill('αλεξ');
  await expectTitles(['Webmail']);
  await search.fill('bank.example');
  await expectTitles(['招商银行']);
  await search.fill('nowhere');
  assert.equal(await page.locator('td.empty').textContent(), '暂无记录，点击「新增记录」开始');
  assert.equal(await countLine.textContent(), ' 共 3 条记录 ');
  await search.fill('');
  await expectTitles(records.map((r) => r.title));

  step('edit');
  await page.locator('table.records tbody tr').nth(1).getByRole('button', { name: '编辑' }).click();
  assert.equal(await page.locator('.dialog h2').textContent(), '编辑记录');
  assert.equal(await page.locator('#record-password').inputValue(), records[1].password);
  await byPlaceholder('账号/邮箱').fill('li.si');
  await buttonNamed('保存').click();
  await page.locator('.dialog').waitFor({ state: 'detached' });
  await page
    .waitForFunction(
      () => document.querySelector('table.records tbody tr:nth-child(2) td:nth-child(2)')?.textContent === 'li.si',
      null,
      { timeout: 10000 },
    )
    .catch(() => {});
  assert.equal(await page.locator('table.records tbody tr').nth(1).locator('td').nth(1).textContent(), 'li.si');

  step('the editor holds the keyboard and asks before an accidental close');
  const editButton = page.locator('table.records tbody tr').nth(0).getByRole('button', { name: '编辑' });
  await editButton.focus();
  await page.keyboard.press('Enter');
  await page.locator('.dialog').waitFor();
  const focused = () =>
    page.evaluate(() => {
      const el = document.activeElement;
      return el.placeholder || el.getAttribute('aria-label') || el.textContent.trim();
    });
  assert.equal(await focused(), '如：GitHub');
  assert.deepEqual(
    await page.evaluate(() => [...document.querySelectorAll('aside.sidebar, main.content')].map((el) => el.inert)),
    [true, true],
  );
  // Tab from the last control wraps to the first, Shift+Tab back; no key
  // reaches the layout behind.
  await buttonNamed('保存').focus();
  await page.keyboard.press('Tab');
  assert.equal(await focused(), '关闭');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(), '保存');
  for (let i = 0; i < 14; i++) await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.querySelector('.dialog').contains(document.activeElement)), true);
  await byPlaceholder('https://...').fill('https://github.com/octo');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.__confirms.length === 1);
  await page.waitForTimeout(50);
  assert.deepEqual(await page.evaluate(() => window.__confirms), ['放弃未保存的修改？']);
  assert.equal(await byPlaceholder('https://...').inputValue(), 'https://github.com/octo');
  await buttonNamed('取消').click();
  await page.locator('.dialog').waitFor({ state: 'detached' });
  assert.equal(await editButton.evaluate((b) => b === document.activeElement), true);
  assert.deepEqual(await page.evaluate(() => window.__alerts), []);

  step('lock, then a missing vault, a wrong and the right password');
  await page.locator('.lock-item').click();
  await byPlaceholder('主密码').waitFor();
  for (const input of await page.locator('input[type="password"]').all()) assert.equal(await input.inputValue(), '');
  assert.equal(await byPlaceholder('保险库文件路径').inputValue(), vaultPath);
  // A missing vault answers the native IO text, not 密码错误.
  await byPlaceholder('保险库文件路径').fill(join(work, 'missing.qldb'));
  await byPlaceholder('主密码').fill(MASTER);
  await buttonNamed('解锁').click();
  await page.waitForFunction(() => document.querySelector('.error-line')?.textContent.startsWith('IO 错误: '));
  await byPlaceholder('保险库文件路径').fill(vaultPath);
  await byPlaceholder('主密码').fill('wrong password');
  await buttonNamed('解锁').click();
  await page.waitForFunction(() => document.querySelector('.error-line')?.textContent === '密码错误');
  await shot('lock-unlock');
  await byPlaceholder('主密码').fill(MASTER);
  await byPlaceholder('主密码').press('Enter');
  await page.locator('.main-layout').waitFor();
  await expectTitles(records.map((r) => r.title));

  step('switch: an empty form, failed switches that keep the vault open, then there and back');
  assert.equal((await runner.call('create_vault', { path: otherPath, masterPassword: OTHER_MASTER })).ok, true);
  const switcherButton = page.locator('.nav-item', { hasText: '切换保险库' });
  const switcher = page.locator('.switcher');
  await switcherButton.click();
  await buttonNamed('切换').click();
  assert.equal(await errorLine.textContent(), '请填写路径和密码');
  const switchTo = async (path, password) => {
    await switcher.locator('input[placeholder="保险库文件路径"]').fill(path);
    await switcher.locator('input[placeholder="主密码"]').fill(password);
    await buttonNamed('切换').click();
  };
  for (const [path, password, expected] of [
    [join(work, 'missing.qldb'), MASTER, /^IO 错误: /],
    [otherPath, 'wrong password', /^密码错误$/],
  ]) {
    await switchTo(path, password);
    await page.waitForFunction(
      (want) => new RegExp(want).test(document.querySelector('.error-line')?.textContent),
      expected.source,
    );
    assert.deepEqual(await runner.call('is_unlocked'), { ok: true, value: true });
    assert.equal(await page.locator('.vault-name').textContent(), 'journey');
  }
  await switchTo(otherPath, OTHER_MASTER);
  await switcher.waitFor({ state: 'detached' });
  assert.equal(await page.locator('.vault-name').textContent(), 'other');
  await page.locator('td.empty').waitFor();
  await switcherButton.click();
  await switchTo(vaultPath, MASTER);
  await expectTitles(records.map((r) => r.title));
  assert.equal(await page.locator('.vault-name').textContent(), 'journey');

  step('generator');
  await page.locator('[data-view="generator"]').click();
  assert.equal(await page.locator('.page-title').textContent(), '密码生成器');
  const output = page.locator('input[readonly]');
  await page.waitForFunction(() => document.querySelector('input[readonly]')?.value.length === 20);
  await page.locator('input[type="range"]').fill('32');
  assert.equal(await page.locator('.length-label').textContent(), '长度: 32');
  assert.equal((await output.inputValue()).length, 20);
  await buttonNamed('重新生成').click();
  await page.waitForFunction(() => document.querySelector('input[readonly]').value.length === 32);
  assert.equal(await page.locator('.strength-label').textContent(), '强');
  await byPlaceholder('输入 Base32 密钥').fill(SECRET);
  await buttonNamed('生成').click();
  await page.locator('.totp-code').waitFor();
  assert.match(await page.locator('.totp-code').textContent(), /^\d{6}$/);
  assert.match(await page.locator('.totp-seconds').textContent(), /^\d+s$/);
  await shot('generator');

  step('audit');
  await page.locator('[data-view="audit"]').click();
  await page.locator('.summary').waitFor();
  assert.equal(await page.locator('.page-title').textContent(), '安全体检报告');
  assert.deepEqual(await page.locator('.summary-card .label').allTextContents(), ['强密码', '弱密码', '总记录数']);
  assert.equal(await page.locator('.summary-card .number').nth(2).textContent(), '3');
  assert.deepEqual(
    await page.locator('table.entries tbody tr td:first-child').allTextContents(),
    records.map((r) => r.title),
  );
  await shot('audit');

  step('settings');
  const configsRead = await page.evaluate(() => window.__replied.get_config ?? 0);
  await page.locator('[data-view="settings"]').click();
  // The form is replaced by the settings read; choose only after that.
  await page.waitForFunction((n) => (window.__replied.get_config ?? 0) > n, configsRead);
  const lockChoice = page.locator('select[name="lock_timeout_minutes"]');
  assert.equal(await lockChoice.evaluate((select) => select.selectedIndex), -1);
  await page.locator('select[name="clipboard_clear_seconds"]').selectOption({ label: '60 秒' });
  await page.locator('input[name="auto_start"]').check();
  await buttonNamed('保存设置').click();
  await page.waitForFunction(() => window.__facilityCalls.some((c) => c.cmd === 'autostart.enable'));
  const saved = () => JSON.parse(readFileSync(settingsFile, 'utf8'));
  assert.deepEqual(saved(), {
    general: {
      ...startSettings,
      clipboard_clear_seconds: 60,
      auto_start: true,
      last_vault_path: vaultPath,
      vault_name: 'journey',
    },
  });
  const saves = await page.evaluate(() => window.__replied.save_config ?? 0);
  await lockChoice.selectOption({ label: '15 分钟' });
  await buttonNamed('保存设置').click();
  await page.waitForFunction((n) => (window.__replied.save_config ?? 0) > n, saves);
  assert.equal(saved().general.lock_timeout_minutes, 15);

  // A save chooser that is cancelled writes nothing.
  await page.evaluate(() => (window.__fakes.save = null));
  await buttonNamed('导出 (JSON)').click();
  await page.waitForTimeout(100);
  assert.equal(existsSync(join(work, 'quillock-export.json')), false);
  await page.locator('.content').evaluate((el) => el.scrollTo(0, el.scrollHeight));
  await shot('settings-about');
  await page.locator('.content').evaluate((el) => el.scrollTo(0, 0));
  await shot('settings');

  assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
  assert.deepEqual(pageErrors, []);
  console.log(`journey: passed; screenshots in ${screenshotDir}`);
} catch (e) {
  console.error(e);
  process.exitCode = 1;
} finally {
  await context?.close();
  server?.close();
  runner.close();
  rmSync(work, { recursive: true, force: true });
}
