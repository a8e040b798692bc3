// The built page in Chromium, with the real core behind it: create a vault,
// add, search, edit and delete records, lock and unlock, switch vaults, use
// the generator, the audit and the settings. Screenshots of the lock screen
// and of each view go to SCREENSHOT_DIR.
//
//   node run.mjs COMMAND_RUNNER SCREENSHOT_DIR

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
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
  await byPlaceholder('确认主密码').fill(MASTER);
  await byPlaceholder('保险库文件路径').fill(vaultPath);
  await buttonNamed('创建保险库').click();
  await page.locator('.main-layout').waitFor();
  assert.equal(await page.locator('.vault-name').textContent(), 'journey');
  assert.equal(await page.locator('td.empty').textContent(), '暂无记录，点击「新增记录」开始');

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
    await byPlaceholder('https://...').fill(r.url);
    await dialog.locator('select').selectOption(r.folder);
    if (r.totp) {
      await byPlaceholder('可选，如 QRTXKVAZ7LMNPW2E').fill(r.totp);
      await dialog.locator('.preview .code').waitFor();
      assert.match(await dialog.locator('.preview .code').textContent(), /^\d{6}$/);
      await shot('editor');
    }
    await buttonNamed('保存').click();
    await dialog.waitFor({ state: 'detached' });
  }
  await expectTitles(records.map((r) => r.title));
  assert.equal(await countLine.textContent(), ' 共 3 条记录 ');
  assert.deepEqual(await page.locator('table.records tbody tr td:nth-child(5)').allTextContents(), ['🔐', '-', '-']);
  assert.equal(await page.locator('table.records tbody tr').nth(2).locator('td.url').textContent(), '-');
  await buttonNamed('复制密码').first().click();
  await shot('records');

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

  step('delete with confirmation');
  const deleteButton = page.locator('table.records tbody tr').nth(2).getByRole('button', { name: '删除' });
  await page.evaluate(() => window.__confirmAnswers.push(false));
  await deleteButton.click();
  await page.waitForTimeout(100);
  assert.equal((await rowTitles()).length, 3);
  await page.evaluate(() => window.__confirmAnswers.push(true));
  await deleteButton.click();
  await page.waitForFunction(() => document.querySelectorAll('table.records td.title').length === 2);
  assert.deepEqual(await page.evaluate(() => window.__confirms), ['确认删除「Webmail」？', '确认删除「Webmail」？']);

  step('lock, then a wrong and the right password');
  await page.locator('.lock-item').click();
  await byPlaceholder('主密码').waitFor();
  for (const input of await page.locator('input[type="password"]').all()) assert.equal(await input.inputValue(), '');
  await byPlaceholder('主密码').fill('wrong password');
  await buttonNamed('解锁').click();
  await errorLine.waitFor();
  assert.equal(await errorLine.textContent(), '密码错误');
  await shot('lock-unlock');
  await byPlaceholder('主密码').fill(MASTER);
  await byPlaceholder('主密码').press('Enter');
  await page.locator('.main-layout').waitFor();
  await expectTitles(['GitHub', '招商银行']);

  step('switch');
  assert.equal((await runner.call('create_vault', { path: otherPath, masterPassword: OTHER_MASTER })).ok, true);
  await page.locator('.nav-item', { hasText: '切换保险库' }).click();
  const switcher = page.locator('.switcher');
  await switcher.locator('input[placeholder="保险库文件路径"]').fill(otherPath);
  await switcher.locator('input[placeholder="主密码"]').fill(OTHER_MASTER);
  await buttonNamed('切换').click();
  await switcher.waitFor({ state: 'detached' });
  assert.equal(await page.locator('.vault-name').textContent(), 'other');
  await page.locator('td.empty').waitFor();
  await page.locator('.nav-item', { hasText: '切换保险库' }).click();
  await switcher.locator('input[placeholder="保险库文件路径"]').fill(vaultPath);
  await switcher.locator('input[placeholder="主密码"]').fill(MASTER);
  await buttonNamed('切换').click();
  await page.waitForFunction(() => document.querySelectorAll('table.records td.title').length === 2);
  assert.equal(await page.locator('.vault-name').textContent(), 'journey');

  step('generator');
  await page.locator('[data-view="generator"]').click();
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
  // The done mark shows for 2 s only; wait for the copy itself.
  const copies = await page.evaluate(() => window.__replied.copy_to_clipboard ?? 0);
  await buttonNamed('复制').click();
  await page.waitForFunction((n) => (window.__replied.copy_to_clipboard ?? 0) > n, copies);
  await shot('generator');

  step('audit');
  await page.locator('[data-view="audit"]').click();
  await page.locator('.summary').waitFor();
  assert.deepEqual(await page.locator('.summary-card .label').allTextContents(), ['强密码', '弱密码', '总记录数']);
  assert.equal(await page.locator('.summary-card .number').nth(2).textContent(), '2');
  await shot('audit');

  step('settings');
  const configsRead = await page.evaluate(() => window.__replied.get_config ?? 0);
  await page.locator('[data-view="settings"]').click();
  // The form is replaced by the settings read; choose only after that.
  await page.waitForFunction((n) => (window.__replied.get_config ?? 0) > n, configsRead);
  const clearChoice = page.locator('select[name="clipboard_clear_seconds"]');
  await clearChoice.selectOption({ label: '60 秒' });
  await page.locator('select[name="lock_timeout_minutes"]').selectOption({ label: '15 分钟' });
  await page.locator('input[name="auto_start"]').check();
  await buttonNamed('保存设置').click();
  await page.waitForFunction(() => window.__facilityCalls.some((c) => c.cmd === 'autostart.enable'));
  const saved = JSON.parse(readFileSync(join(configHome, 'com.nelka.quillock/config.json'), 'utf8'));
  assert.equal(saved.general.clipboard_clear_seconds, 60);
  assert.equal(saved.general.lock_timeout_minutes, 15);
  assert.equal(saved.general.auto_start, true);
  assert.equal(saved.general.last_vault_path, vaultPath);

  const exportPath = join(work, 'export.csv');
  await page.evaluate((p) => (window.__fakes.save = p), exportPath);
  await buttonNamed('导出 (CSV)').click();
  await page.waitForFunction(() => window.__alerts.includes('导出成功'));
  assert.match(readFileSync(exportPath, 'utf8'), /GitHub/);
  const handoverPath = join(work, 'handover.csv');
  await page.evaluate((p) => (window.__fakes.save = p), handoverPath);
  await buttonNamed('交接导出 (CSV)').click();
  await page.waitForFunction(() => window.__alerts.includes('交接导出成功，共 2 条记录'));
  await page.evaluate(() => (window.__fakes.save = null));
  await buttonNamed('导出 (JSON)').click();
  await page.waitForTimeout(100);
  assert.equal(existsSync(join(work, 'quillock-export.json')), false);

  await page.evaluate(() => (window.__fakes.update = { currentVersion: '1.0.2', version: '1.0.3', rawJson: {} }));
  await buttonNamed('检查更新').click();
  await buttonNamed('下载并安装 v1.0.3').click();
  await page.waitForFunction(() => document.querySelector('.status')?.textContent === '下载中… 100%');
  await shot('settings-about');
  await page.locator('.content').evaluate((el) => el.scrollTo(0, 0));
  await shot('settings');

  step('a new start offers the last vault');
  await page.locator('[data-view="records"]').click();
  await page.locator('.lock-item').click();
  await page.reload();
  await byPlaceholder('主密码').waitFor();
  assert.equal(await byPlaceholder('保险库文件路径').inputValue(), vaultPath);
  await byPlaceholder('主密码').fill(MASTER);
  await buttonNamed('解锁').click();
  await page.locator('.main-layout').waitFor();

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
