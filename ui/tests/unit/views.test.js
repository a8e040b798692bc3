import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { enableAutoUnmount, mount } from '@vue/test-utils';
import * as shell from './fakeShell.js';
import GeneratorView from '../../src/components/GeneratorView.vue';
import AuditView from '../../src/components/AuditView.vue';
import SettingsView from '../../src/components/SettingsView.vue';
import { applySettings, settings as heldSettings } from '../../src/lib/settings.js';

vi.mock('../../src/shell/core.js', () => import('./fakeShell.js'));
// Timers of a mounted component must not outlive its test.
enableAutoUnmount(afterEach);

const { answer, callsOf, on, settle } = shell;
const fail = (text) => () => {
  throw text;
};
const button = (w, text) => w.findAll('button').find((b) => b.text() === text);

const DEFAULTS = { lock_timeout_minutes: 5, clipboard_clear_seconds: 30, theme: 'dark' };
beforeEach(() => {
  shell.reset();
  applySettings(DEFAULTS);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('GeneratorView', () => {
  async function generator(table = {}) {
    answer({ generate_password: 'Abcdefgh12!xyz#9', ...table });
    const w = mount(GeneratorView);
    await settle();
    return w;
  }
  const output = (w) => w.find('input[readonly]').element.value;
  const meter = (w) => [w.find('.bar').attributes('style'), w.find('.strength-label').text()];

  it('generates at once with length 20 and every class, and shows the strength', async () => {
    const w = await generator();
    expect(callsOf('generate_password')).toEqual([
      { length: 20, useUpper: true, useLower: true, useDigits: true, useSymbols: true },
    ]);
    expect(output(w)).toBe('Abcdefgh12!xyz#9');
    expect(meter(w)).toEqual(['width: 100%; background: var(--accent);', '强']);
    expect(w.findAll('input[type="checkbox"]').map((c) => c.element.parentElement.textContent)).toEqual([
      ' 大写字母 (A-Z) ',
      ' 小写字母 (a-z) ',
      ' 数字 (0-9) ',
      ' 特殊符号 (!@#$…) ',
    ]);
  });

  it('moving the slider changes the length label at once and the password only on 重新生成', async () => {
    const w = await generator();
    await w.find('input[type="range"]').setValue('33');
    expect(w.find('.length-label').text()).toBe('长度: 33');
    expect(callsOf('generate_password')).toHaveLength(1);
    on('generate_password', () => 'abcdefgh');
    await button(w, '重新生成').trigger('click');
    await settle();
    expect(callsOf('generate_password')[1].length).toBe(33);
    expect(meter(w)).toEqual(['width: 30%; background: var(--red);', '弱']);
  });

  it('with every class cleared it says so in place of a password, rates nothing and copies nothing', async () => {
    const w = await generator();
    for (const box of w.findAll('input[type="checkbox"]')) await box.setValue(false);
    await button(w, '重新生成').trigger('click');
    await settle();
    expect(w.find('.output.problem').text()).toBe('至少选择一种字符类型');
    expect(w.find('input[readonly]').exists()).toBe(false);
    expect(w.find('.meter').exists()).toBe(false);
    expect(callsOf('generate_password')).toHaveLength(1); // only the one at creation
    await button(w, '📋').trigger('click');
    await settle();
    expect(callsOf('copy_to_clipboard')).toEqual([]);
    // One class chosen again: a password and its rating are back.
    await w.findAll('input[type="checkbox"]')[1].setValue(true);
    await button(w, '重新生成').trigger('click');
    await settle();
    expect(output(w)).toBe('Abcdefgh12!xyz#9');
    expect(w.find('.strength-label').exists()).toBe(true);
  });

  it('the local fallback draws from the classes chosen', async () => {
    const w = await generator({ generate_password: fail('boom') });
    expect(output(w)).toHaveLength(20);
    const [, , digits, symbols] = w.findAll('input[type="checkbox"]');
    for (const box of w.findAll('input[type="checkbox"]')) await box.setValue(false);
    await digits.setValue(true);
    await symbols.setValue(true);
    await w.find('input[type="range"]').setValue('64');
    await button(w, '重新生成').trigger('click');
    await settle();
    expect(output(w)).toMatch(/^[0-9!@#$%^&*()\-_=+]{64}$/);
  });

  it.each([0, 10, 60])('copy sends the stored clearing delay of %i s', async (seconds) => {
    applySettings({ ...DEFAULTS, clipboard_clear_seconds: seconds });
    const w = await generator({ copy_to_clipboard: null });
    await w.find('.copy-btn').trigger('click');
    await settle();
    expect(callsOf('copy_to_clipboard')).toEqual([{ text: 'Abcdefgh12!xyz#9', clearSeconds: seconds }]);
  });

  it.each([
    ['native copy works', () => null, [], '✓'],
    ['native copy fails, page clipboard works', fail('x'), ['Abcdefgh12!xyz#9'], '✓'],
    ['both fail', fail('x'), ['Abcdefgh12!xyz#9'], '📋', true],
  ])('copy: %s', async (_, reply, pageWrites, mark, pageFails = false) => {
    vi.useFakeTimers();
    const writeText = vi.fn(async () => {
      if (pageFails) throw new Error('denied');
    });
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    const w = await generator({ copy_to_clipboard: reply });
    await w.find('.copy-btn').trigger('click');
    await settle();
    expect(callsOf('copy_to_clipboard')).toEqual([{ text: 'Abcdefgh12!xyz#9', clearSeconds: 30 }]);
    expect(writeText.mock.calls.map((c) => c[0])).toEqual(pageWrites);
    expect(w.find('.copy-btn').text()).toBe(mark);
    await vi.advanceTimersByTimeAsync(2000);
    expect(w.find('.copy-btn').text()).toBe('📋');
  });

  it('the one-time-code tool ignores a blank field, shows the code and counts down', async () => {
    vi.useFakeTimers();
    const w = await generator({ generate_totp_code: '123456', get_totp_remaining: 2 });
    const secret = w.find('input[placeholder="输入 Base32 密钥"]');
    await secret.setValue('   ');
    await button(w, '生成').trigger('click');
    await settle();
    expect(callsOf('generate_totp_code')).toEqual([]);
    await secret.setValue(' JBSWY3DPEHPK3PXP ');
    // Typing alone refreshes nothing.
    expect(callsOf('generate_totp_code')).toEqual([]);
    await button(w, '生成').trigger('click');
    await settle();
    expect(callsOf('generate_totp_code')).toEqual([{ secret: 'JBSWY3DPEHPK3PXP' }]);
    expect(w.find('.totp-code').text()).toBe('123456');
    expect(w.find('.totp-seconds').text()).toBe('2s');
    await vi.advanceTimersByTimeAsync(1000);
    expect(w.find('.totp-seconds').text()).toBe('1s');
    // Blank now: at 0 the timer runs the step again, which does nothing.
    await secret.setValue(' ');
    await vi.advanceTimersByTimeAsync(3000);
    expect(callsOf('generate_totp_code')).toHaveLength(1);
    expect(w.find('.totp-code').text()).toBe('123456');
    expect(w.find('.totp-seconds').text()).toBe('0s');
    await button(w, '生成').trigger('click');
    expect(w.find('.totp-code').text()).toBe('123456');
  });
});

describe('AuditView', () => {
  it.each([
    ['a locked vault', fail('保险库已锁定')],
    ['a vault without records', () => []],
  ])('%s shows the empty state and no table', async (_, reply) => {
    on('audit_vault', reply);
    const w = mount(AuditView);
    expect(w.find('.state').text()).toBe('扫描中...');
    await settle();
    expect(w.find('.state').element.textContent).toBe(' 暂无记录可体检 ');
    expect(w.find('table').exists()).toBe(false);
  });

  it('counts 强 as strong and everything else as weak, in the order of the reply', async () => {
    answer({
      audit_vault: [
        { title: 'A', username: 'a', password_strength: '弱', issues: ['密码过短', '与其他记录重复'] },
        { title: 'B', username: 'b', password_strength: '强', issues: [] },
        { title: 'C', username: 'c', password_strength: '中', issues: [] },
      ],
    });
    const w = mount(AuditView);
    await settle();
    expect(w.findAll('.summary-card').map((c) => c.text())).toEqual(['1强密码', '2弱密码', '3总记录数']);
    expect(w.findAll('th').map((t) => t.text())).toEqual(['标题', '用户名', '强度', '问题']);
    const rows = w.findAll('tbody tr');
    expect(rows.map((r) => r.find('td').text())).toEqual(['A', 'B', 'C']);
    expect(rows[0].findAll('.issue').map((i) => i.text())).toEqual(['密码过短', '与其他记录重复']);
    expect(rows[1].find('.no-issue').text()).toBe('无问题');
    expect(rows.map((r) => r.find('.tag').classes().includes('strong'))).toEqual([false, true, false]);
  });
});

describe('SettingsView', () => {
  const CONFIG = {
    general: {
      lock_timeout_minutes: 15,
      clipboard_clear_seconds: 60,
      theme: 'light',
      auto_start: false,
      minimize_to_tray: true,
      last_vault_path: '/v/a.qldb',
      vault_name: 'a',
    },
  };
  let alert;
  beforeEach(() => {
    alert = vi.fn();
    vi.stubGlobal('alert', alert);
  });
  async function settings(table = {}) {
    answer({
      get_config: CONFIG,
      save_config: null,
      'autostart.enable': null,
      'autostart.disable': null,
      'app.name': '匣守星 Quillock',
      'app.version': '1.0.2',
      ...table,
    });
    const w = mount(SettingsView);
    await settle();
    return w;
  }
  const select = (w, name) => w.find(`select[name="${name}"]`);
  const save = async (w) => {
    await button(w, '保存设置').trigger('click');
    await settle();
  };

  it('shows the settings read and saves them back with numbers, then sets start at login', async () => {
    const w = await settings();
    expect(select(w, 'lock_timeout_minutes').element.value).toBe('15');
    expect(
      select(w, 'lock_timeout_minutes')
        .findAll('option')
        .map((o) => o.text()),
    ).toEqual(['1 分钟', '5 分钟', '10 分钟', '15 分钟', '30 分钟', '60 分钟']);
    await select(w, 'clipboard_clear_seconds').setValue('10');
    await w.find('input[name="auto_start"]').setValue(true);
    await save(w);
    const sent = callsOf('save_config')[0].config.general;
    expect(sent).toEqual({ ...CONFIG.general, clipboard_clear_seconds: 10, auto_start: true });
    expect(callsOf('autostart.enable')).toHaveLength(1);
    expect(callsOf('autostart.disable')).toHaveLength(0);
    expect(alert).not.toHaveBeenCalled();
    expect(w.find('.save-status').text()).toBe('设置已保存');
    expect(w.find('.save-status').classes()).not.toContain('failed');
    // Saved settings act at once.
    expect({ ...heldSettings }).toEqual({ lockTimeoutMinutes: 15, clipboardClearSeconds: 10, theme: 'light' });
    expect(document.documentElement.dataset.theme).toBe('light');
  });

  it('keeps a lock timeout of 7, shown as an empty choice', async () => {
    const w = await settings({
      get_config: { general: { ...CONFIG.general, lock_timeout_minutes: 7 } },
    });
    expect(select(w, 'lock_timeout_minutes').element.selectedIndex).toBe(-1);
    await save(w);
    expect(callsOf('save_config')[0].config.general.lock_timeout_minutes).toBe(7);
    expect(callsOf('autostart.disable')).toHaveLength(1);
  });

  it('saves the start values when the settings cannot be read', async () => {
    const w = await settings({ get_config: fail('x') });
    await save(w);
    expect(callsOf('save_config')[0].config).toEqual({
      general: {
        lock_timeout_minutes: 5,
        clipboard_clear_seconds: 30,
        theme: 'dark',
        auto_start: false,
        minimize_to_tray: true,
      },
    });
  });

  it.each([
    ['save_config fails', { save_config: fail('IO 错误: denied') }, 'IO 错误: denied', 0],
    ['start at login fails', { 'autostart.disable': fail('autostart: no folder') }, 'autostart: no folder', 1],
  ])('%s: the text beside the button, in red', async (_, table, text, disables) => {
    const w = await settings(table);
    await save(w);
    expect(w.find('.save-status').text()).toBe(text);
    expect(w.find('.save-status').classes()).toContain('failed');
    expect(callsOf('autostart.disable')).toHaveLength(disables);
    // A second, successful save replaces the text.
    on('save_config', () => null);
    on('autostart.disable', () => null);
    await save(w);
    expect(w.find('.save-status').text()).toBe('设置已保存');
  });

  it.each([
    ['导出 (JSON)', 'json', 'JSON'],
    ['导出 (CSV)', 'csv', 'CSV'],
  ])('%s asks for a path and exports there', async (label, format, filter) => {
    const w = await settings({ 'dialog.save': '/tmp/out', export_to_file: null });
    await button(w, label).trigger('click');
    await settle();
    expect(callsOf('dialog.save')).toEqual([
      { title: null, defaultPath: `quillock-export.${format}`, filters: [{ name: filter, extensions: [format] }] },
    ]);
    expect(callsOf('export_to_file')).toEqual([{ path: '/tmp/out', format }]);
    expect(alert).toHaveBeenCalledWith('导出成功');
  });

  it('the handover export names the count', async () => {
    const w = await settings({ 'dialog.save': '/tmp/h.csv', export_offboarding: 3 });
    await button(w, '交接导出 (CSV)').trigger('click');
    await settle();
    expect(callsOf('dialog.save')[0]).toMatchObject({
      defaultPath: 'quillock-offboarding.csv',
      filters: [{ name: 'CSV', extensions: ['csv'] }],
    });
    expect(callsOf('export_offboarding')).toEqual([{ path: '/tmp/h.csv' }]);
    expect(alert).toHaveBeenCalledWith('交接导出成功，共 3 条记录');
  });

  it.each([
    ['cancel', () => null, []],
    ['a failing dialog', fail('dialog: no display'), ['dialog: no display']],
  ])('a save dialog %s calls nothing more', async (_, reply, alerts) => {
    const w = await settings({ 'dialog.save': reply, export_to_file: null, export_offboarding: 1 });
    for (const label of ['导出 (JSON)', '导出 (CSV)', '交接导出 (CSV)']) await button(w, label).trigger('click');
    await settle();
    expect(callsOf('export_to_file')).toEqual([]);
    expect(callsOf('export_offboarding')).toEqual([]);
    expect(alert.mock.calls.map((c) => c[0])).toEqual(alerts.length ? [...alerts, ...alerts, ...alerts] : []);
  });

  it('a failing export is shown by alert', async () => {
    const w = await settings({ 'dialog.save': '/x/out.json', export_to_file: fail('IO 错误: x') });
    await button(w, '导出 (JSON)').trigger('click');
    await settle();
    expect(alert.mock.calls).toEqual([['IO 错误: x']]);
  });

  it('shows the About card', async () => {
    const w = await settings();
    const img = w.find('img');
    expect([img.attributes('src'), img.attributes('alt')]).toEqual(['/icon.png', 'Quillock']);
    expect(w.find('.about-head').text()).toContain('匣守星 Quillock v1.0.2');
  });

  describe('update', () => {
    const status = (w) => w.find('.status');

    it.each([
      ['no update', () => null, '已是最新版本', false, false],
      [
        'a failing check',
        fail('Could not fetch a valid release JSON from the remote'),
        '检查失败：Could not fetch a valid release JSON from the remote',
        true,
        false,
      ],
      [
        'an update',
        () => ({ currentVersion: '1.0.2', version: '1.0.3', rawJson: {} }),
        '发现新版本 v1.0.3',
        false,
        true,
      ],
    ])('%s', async (_, reply, text, failed, available) => {
      let finish;
      on('updater.check', () => new Promise((r) => (finish = r)).then(reply));
      const w = await settings();
      await button(w, '检查更新').trigger('click');
      await settle();
      const busyButton = w.find('.update-row button');
      expect([busyButton.text(), busyButton.element.disabled]).toEqual(['检查中…', true]);
      finish();
      await settle();
      expect(status(w).text()).toBe(text);
      expect(status(w).classes('failed')).toBe(failed);
      expect(button(w, '检查更新').element.disabled).toBe(false);
      expect(Boolean(button(w, '下载并安装 v1.0.3'))).toBe(available);
    });

    it.each([
      [
        'a size of 1,000 bytes',
        1000,
        [250, 250, 250, 250],
        ['下载中… 25%', '下载中… 50%', '下载中… 75%', '下载中… 100%'],
      ],
      ['no size', null, [250, 250], ['下载中…', '下载中…']],
      ['a size of 2,000,000 bytes', 2000000, [4000, 6000], ['下载中…', '下载中… 1%']],
    ])('download progress with %s', async (_, contentLength, pieces, texts) => {
      const w = await settings({ 'updater.check': { currentVersion: '1.0.2', version: '1.0.3', rawJson: {} } });
      await button(w, '检查更新').trigger('click');
      await settle();
      let channel;
      on('updater.download_and_install', (args) => {
        channel = args.onEvent;
        return new Promise(() => {});
      });
      await button(w, '下载并安装 v1.0.3').trigger('click');
      await settle();
      expect(callsOf('updater.download_and_install')).toEqual([{ onEvent: { __channel: 1 } }]);
      expect(status(w).text()).toBe('下载中…');
      channel.onmessage({ event: 'Started', data: { contentLength } });
      const seen = [];
      for (const chunkLength of pieces) {
        channel.onmessage({ event: 'Progress', data: { chunkLength } });
        await settle();
        seen.push(status(w).text());
      }
      expect(seen).toEqual(texts);
    });

    it('a failed install shows 安装失败 and keeps the button', async () => {
      const w = await settings({
        'updater.check': { currentVersion: '1.0.2', version: '1.0.3', rawJson: {} },
        'updater.download_and_install': fail('The signature verification failed'),
      });
      await button(w, '检查更新').trigger('click');
      await settle();
      await button(w, '下载并安装 v1.0.3').trigger('click');
      await settle();
      expect(status(w).text()).toBe('安装失败：The signature verification failed');
      expect(status(w).classes('failed')).toBe(true);
      expect(button(w, '检查更新').element.disabled).toBe(false);
      expect(button(w, '下载并安装 v1.0.3')).toBeTruthy();
    });
  });
});
