import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { enableAutoUnmount } from '@vue/test-utils';
import * as shell from './fakeShell.js';
import { RECORD } from './fixtures.js';
import { button, field, start, unlocked } from './appPage.js';
import { applySettings } from '../../src/lib/settings.js';

vi.mock('../../src/shell/core.js', () => import('./fakeShell.js'));
// Timers of a mounted component must not outlive its test.
enableAutoUnmount(afterEach);

const { callsOf, on, settle } = shell;

function fail(text) {
  return () => {
    throw text;
  };
}

const errorLine = (w) => w.find('.error-line');

beforeEach(() => {
  shell.reset();
  applySettings({ lock_timeout_minutes: 5, clipboard_clear_seconds: 30, theme: 'dark' });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

describe('create form', () => {
  it.each([
    ['1234567', '1234567', '主密码至少 8 位'],
    ['1234567', 'different', '主密码至少 8 位'],
    ['😀😀😀', '😀😀😀', '主密码至少 8 位'],
    ['12345678', '12345679', '两次密码不一致'],
    ['password', 'Password', '两次密码不一致'],
  ])('%j / %j is refused with %j before anything is sent', async (pw, confirm, text) => {
    const w = await start();
    await field(w, '设置主密码').setValue(pw);
    await field(w, '确认主密码').setValue(confirm);
    await button(w, '创建保险库').trigger('click');
    await settle();
    expect(errorLine(w).text()).toBe(text);
    expect(callsOf('create_vault')).toEqual([]);
  });

  it('sends an empty emergency password as null, then opens, labels, remembers and forgets the passwords', async () => {
    const w = await start({
      create_vault: null,
      open_vault: null,
      lock_vault: null,
      get_config: { general: { lock_timeout_minutes: 5, last_vault_path: '', vault_name: '' } },
      save_config: null,
    });
    await field(w, '设置主密码').setValue('😀😀😀😀');
    await field(w, '确认主密码').setValue('😀😀😀😀');
    await field(w, '保险库文件路径').setValue('/v/home.qldb');
    await field(w, '确认主密码').trigger('keyup', { key: 'Enter' });
    await settle();
    expect(callsOf('create_vault')).toEqual([
      { path: '/v/home.qldb', masterPassword: '😀😀😀😀', emergencyPassword: null },
    ]);
    expect(callsOf('open_vault')).toEqual([{ path: '/v/home.qldb', masterPassword: '😀😀😀😀' }]);
    expect(w.find('.vault-name').text()).toBe('home');
    expect(callsOf('save_config')).toEqual([
      { config: { general: { lock_timeout_minutes: 5, last_vault_path: '/v/home.qldb', vault_name: 'home' } } },
    ]);

    await button(w, '🔒锁定').trigger('click');
    await settle();
    // The unlock form after a lock holds no password.
    expect(w.find('[data-form="unlock"]').exists()).toBe(true);
    for (const input of w.findAll('input[type="password"]')) expect(input.element.value).toBe('');
    expect(field(w, '保险库文件路径').element.value).toBe('/v/home.qldb');
  });

  it.each([
    ['create_vault', '文件已存在'],
    ['open_vault', '密码错误'],
  ])('a failing %s shows its own text and keeps the fields', async (failing, text) => {
    const w = await start({ create_vault: null, open_vault: null, [failing]: fail(text) });
    await field(w, '设置主密码').setValue('12345678');
    await field(w, '确认主密码').setValue('12345678');
    await field(w, '紧急访问密码（可选）').setValue('em');
    await field(w, '保险库文件路径').setValue('/v/new.qldb');
    await button(w, '创建保险库').trigger('click');
    await settle();
    expect(errorLine(w).text()).toBe(text);
    expect(callsOf('create_vault')[0].emergencyPassword).toBe('em');
    expect(field(w, '设置主密码').element.value).toBe('12345678');
  });
});

describe('unlock form', () => {
  it('is offered at start with the last vault, and the link leads back to the create form', async () => {
    const w = await start({ get_last_vault_path: '/v/work.qldb' });
    expect(w.find('[data-form="unlock"]').exists()).toBe(true);
    expect(field(w, '保险库文件路径').element.value).toBe('/v/work.qldb');
    await button(w, '新建保险库').trigger('click');
    expect(w.find('[data-form="create"]').exists()).toBe(true);
    await button(w, '打开已有保险库').trigger('click');
    expect(w.find('[data-form="unlock"]').exists()).toBe(true);
  });

  it('shows the create form when there is no last vault', async () => {
    const w = await start({ get_last_vault_path: '' });
    expect(w.find('[data-form="create"]').exists()).toBe(true);
  });

  it.each([
    ['解锁', 'open_vault', '密码错误', '密码错误'],
    ['解锁', 'open_vault', '保险库文件损坏', '保险库文件损坏'],
    ['解锁', 'open_vault', 'IO 错误: No such file or directory', 'IO 错误: No such file or directory'],
    ['紧急解锁', 'unlock_with_emergency', '密码错误', '紧急密码错误'],
    ['紧急解锁', 'unlock_with_emergency', '此保险库未设置紧急密码', '此保险库未设置紧急密码'],
  ])('%s: the native %j shows %j', async (label, command, text, shown) => {
    const w = await start({ get_last_vault_path: '/v/a.qldb', [command]: fail(text) });
    await button(w, label).trigger('click');
    await settle();
    expect(errorLine(w).text()).toBe(shown);
    expect(w.find('.lock-screen').exists()).toBe(true);
  });

  it('sends an empty emergency password as an empty text', async () => {
    const w = await start({
      get_last_vault_path: '/v/a.qldb',
      unlock_with_emergency: null,
      get_config: fail('x'),
    });
    await button(w, '紧急解锁').trigger('click');
    await settle();
    expect(callsOf('unlock_with_emergency')).toEqual([{ path: '/v/a.qldb', emergencyPassword: '' }]);
    expect(w.find('.main-layout').exists()).toBe(true);
    expect(w.find('.vault-name').text()).toBe('a');
  });

  it('unlocks with Enter in the master password field', async () => {
    const w = await start({ get_last_vault_path: '/v/a.qldb', open_vault: null, get_config: fail('x') });
    await field(w, '主密码').setValue('secret pw');
    await field(w, '主密码').trigger('keyup', { key: 'Enter' });
    await settle();
    expect(callsOf('open_vault')).toEqual([{ path: '/v/a.qldb', masterPassword: 'secret pw' }]);
    expect(w.find('.main-layout').exists()).toBe(true);
  });

  it('writes the settings only when the vault opened is not already the last one', async () => {
    const stored = { general: { last_vault_path: '/v/a.qldb', vault_name: 'a' } };
    const w = await start({
      get_last_vault_path: '/v/a.qldb',
      open_vault: null,
      get_config: stored,
      save_config: null,
    });
    await button(w, '解锁').trigger('click');
    await settle();
    expect(callsOf('get_config')).toHaveLength(2); // the settings at start, then this check
    expect(callsOf('save_config')).toEqual([]);
  });

  it('offers Windows Hello only on Windows', async () => {
    const w = await start({ get_last_vault_path: '/v/a.qldb' });
    expect(button(w, 'Windows Hello 解锁')).toBeUndefined();
    expect(button(w, '紧急解锁')).toBeDefined();
  });

  it('shows the native text of Windows Hello and stays locked, keeping no earlier text', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Windows NT 10.0; Win64; x64)');
    const w = await start({ get_last_vault_path: '/v/a.qldb', hello_unlock: fail('此平台不支持 Windows Hello') });
    await button(w, 'Windows Hello 解锁').trigger('click');
    await settle();
    expect(errorLine(w).text()).toBe('此平台不支持 Windows Hello');
    expect(w.find('.lock-screen').exists()).toBe(true);
  });

  it.each([
    ['/v/chosen.qldb', '/v/chosen.qldb'],
    [null, '/v/a.qldb'],
  ])('browse answers %j and the path field holds %j', async (chosen, path) => {
    const w = await start({ get_last_vault_path: '/v/a.qldb', 'dialog.open': chosen });
    await button(w, '浏览…').trigger('click');
    await settle();
    expect(callsOf('dialog.open')[0].filters).toEqual([{ name: '保险库', extensions: ['qldb'] }]);
    expect(field(w, '保险库文件路径').element.value).toBe(path);
  });
});

describe('poll', () => {
  it('follows the native state every 5 s and touches nothing else', async () => {
    vi.useFakeTimers();
    let open = true;
    on('is_unlocked', () => open);
    const w = await start({ is_unlocked: () => open });
    // A vault found open at start: main layout without a label.
    expect(w.find('.main-layout').exists()).toBe(true);
    expect(w.find('.vault-name').exists()).toBe(false);
    open = false;
    await vi.advanceTimersByTimeAsync(4999);
    expect(w.find('.main-layout').exists()).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(w.find('[data-form="unlock"]').exists()).toBe(true);
    on('is_unlocked', fail('gone'));
    await vi.advanceTimersByTimeAsync(5000);
    expect(w.find('[data-form="unlock"]').exists()).toBe(true);
    expect(callsOf('is_unlocked')).toHaveLength(3);
    w.unmount();
    await vi.advanceTimersByTimeAsync(20000);
    expect(callsOf('is_unlocked')).toHaveLength(3);
  });
});

describe('main layout', () => {
  it('switching with an empty field calls nothing', async () => {
    for (const [path, pw] of [
      ['', 'pw'],
      ['/v/b.qldb', ''],
    ]) {
      const w = await unlocked({ switch_vault: null });
      await button(w, '📂切换保险库').trigger('click');
      await field(w, '保险库文件路径').setValue(path);
      await field(w, '主密码').setValue(pw);
      await button(w, '切换').trigger('click');
      await settle();
      expect(errorLine(w).text()).toBe('请填写路径和密码');
      expect(callsOf('switch_vault')).toEqual([]);
      w.unmount();
    }
  });

  it('a successful switch labels, closes and empties the switcher and shows the records loaded anew', async () => {
    const w = await unlocked({ switch_vault: null });
    await w.find('[data-view="audit"]').trigger('click');
    await button(w, '📂切换保险库').trigger('click');
    await field(w, '保险库文件路径').setValue('D:\\vaults\\other.qldb');
    await field(w, '主密码').setValue('pw');
    const loadsBefore = callsOf('get_records').length;
    await button(w, '切换').trigger('click');
    await settle();
    expect(w.find('.vault-name').text()).toBe('other');
    expect(w.find('.switcher').exists()).toBe(false);
    expect(w.find('.nav-item.active').text()).toBe('📋记录');
    expect(callsOf('get_records').length).toBe(loadsBefore + 1);
    await button(w, '📂切换保险库').trigger('click');
    expect(field(w, '保险库文件路径').element.value).toBe('');
    expect(field(w, '主密码').element.value).toBe('');
  });

  it('a failed switch shows the native text and keeps the switcher open with its fields', async () => {
    const w = await unlocked({ switch_vault: fail('密码错误') });
    await button(w, '📂切换保险库').trigger('click');
    await field(w, '保险库文件路径').setValue('/v/b.qldb');
    await field(w, '主密码').setValue('pw');
    await button(w, '切换').trigger('click');
    await settle();
    expect(errorLine(w).text()).toBe('密码错误');
    expect(field(w, '主密码').element.value).toBe('pw');
  });

  it.each([
    ['an existing record', 'update_record', (r) => ({ id: 'r1', record: r })],
    ['a new record', 'add_record', (r) => ({ record: r })],
  ])('saving %s calls %s, closes the editor and reloads', async (kind, command, args) => {
    const w = await unlocked({ [command]: null });
    const loads = callsOf('get_records').length;
    if (command === 'update_record') await button(w, '编辑').trigger('click');
    else await button(w, '+ 新增记录').trigger('click');
    await field(w, '如：GitHub').setValue('Title');
    await button(w, '保存').trigger('click');
    await settle();
    const sent = callsOf(command)[0];
    expect(sent).toEqual(args(sent.record));
    expect(sent.record.title).toBe('Title');
    expect(w.find('.overlay').exists()).toBe(false);
    expect(callsOf('get_records').length).toBe(loads + 1);
  });

  // The native side as the program has it: the lock keeps the page state it
  // is given, and take_page_state gives it back once.
  function holdingShell(table = {}) {
    let held = null;
    return unlocked({
      lock_vault: ({ pageState }) => {
        held = pageState ?? null;
        return null;
      },
      take_page_state: () => {
        const state = held;
        held = null;
        return state;
      },
      open_vault: null,
      unlock_with_emergency: null,
      get_config: fail('x'),
      generate_password: 'x'.repeat(20),
      ...table,
    });
  }
  const lockNow = async (w) => {
    await button(w, '🔒锁定').trigger('click');
    await settle();
  };

  it.each([
    ['解锁', 'open_vault'],
    ['紧急解锁', 'unlock_with_emergency'],
  ])('the editor with its edits goes with the lock and comes back after %s', async (label, command) => {
    const w = await holdingShell();
    await button(w, '编辑').trigger('click');
    await field(w, '如：GitHub').setValue('Draft');
    await lockNow(w);
    expect(callsOf('lock_vault')).toEqual([
      { pageState: { view: 'records', editing: { ...RECORD, title: 'Draft' }, opened: RECORD } },
    ]);
    expect(w.find('.lock-screen').exists()).toBe(true);
    await button(w, label).trigger('click');
    await settle();
    expect(callsOf(command)).toHaveLength(1);
    expect(callsOf('take_page_state')).toEqual([{}]);
    expect(field(w, '如：GitHub').element.value).toBe('Draft');
    expect(w.find('.nav-item.active').text()).toBe('📋记录');
    // The edits are still unsaved changes: Escape asks before it drops them.
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValue(false);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await settle();
    expect(confirm).toHaveBeenCalledWith('放弃未保存的修改？');
    expect(field(w, '如：GitHub').element.value).toBe('Draft');
    // Saved, it goes to the record it was opened from.
    on('update_record', () => null);
    await button(w, '保存').trigger('click');
    await settle();
    expect(callsOf('update_record')).toEqual([{ id: 'r1', record: { ...RECORD, title: 'Draft' } }]);
  });

  it('the view goes with the lock and comes back, once', async () => {
    const w = await holdingShell();
    await w.find('[data-view="generator"]').trigger('click');
    await lockNow(w);
    expect(callsOf('lock_vault')).toEqual([{ pageState: { view: 'generator', editing: null, opened: null } }]);
    await button(w, '解锁').trigger('click');
    await settle();
    expect(w.find('.nav-item.active').text()).toBe('🎲生成器');
    expect(w.find('.overlay').exists()).toBe(false);
    // A lock from the records view leaves nothing of the one before.
    await w.find('[data-view="records"]').trigger('click');
    await lockNow(w);
    await button(w, '解锁').trigger('click');
    await settle();
    expect(w.find('.nav-item.active').text()).toBe('📋记录');
  });

  it.each([
    ['nothing held (another vault was opened)', () => null],
    ['a refusal', fail('保险库已锁定')],
    ['a state the page cannot use', () => ({ view: 'elsewhere', editing: 'Draft' })],
  ])('after %s the unlock shows the records and no editor: the page keeps no copy', async (kind, take) => {
    const w = await holdingShell({ take_page_state: take });
    await button(w, '编辑').trigger('click');
    await field(w, '如：GitHub').setValue('Draft');
    await lockNow(w);
    await button(w, '解锁').trigger('click');
    await settle();
    expect(w.find('.main-layout').exists()).toBe(true);
    expect(w.find('.overlay').exists()).toBe(false);
    expect(w.find('.nav-item.active').text()).toBe('📋记录');
  });

  it.each(['取消', '保存'])('after the editor is left by %s, a lock sends neither record', async (leave) => {
    const w = await holdingShell({ update_record: null });
    await button(w, '编辑').trigger('click');
    await field(w, '如：GitHub').setValue('Draft');
    await button(w, leave).trigger('click');
    await settle();
    await lockNow(w);
    expect(callsOf('lock_vault')).toEqual([{ pageState: { view: 'records', editing: null, opened: null } }]);
  });

  it('a page state the bridge cannot read is dropped and the vault locks without it', async () => {
    // The bridge refuses a request with an unpaired surrogate before it names the command.
    const unreadable = (value) =>
      typeof value === 'string'
        ? !value.isWellFormed()
        : value !== null && typeof value === 'object' && Object.values(value).some(unreadable);
    const w = await holdingShell({
      lock_vault: (args) => {
        if (unreadable(args)) throw 'request refused';
        return null;
      },
    });
    const notes = 'note ' + String.fromCharCode(0xd800);
    await button(w, '编辑').trigger('click');
    await w.find('textarea[placeholder="备注信息..."]').setValue(notes);
    await lockNow(w);
    expect(callsOf('lock_vault')).toEqual([
      { pageState: { view: 'records', editing: { ...RECORD, notes }, opened: RECORD } },
      {},
    ]);
    expect(w.find('.lock-screen').exists()).toBe(true);
    expect(errorLine(w).exists()).toBe(false);
    // The draft is gone with the refused request; the page kept none either.
    await button(w, '解锁').trigger('click');
    await settle();
    expect(w.find('.main-layout').exists()).toBe(true);
    expect(w.find('.overlay').exists()).toBe(false);
  });

  it('a lock refused with and without the page state shows the last native text and leaves the page as it is', async () => {
    const w = await unlocked({
      lock_vault: ({ pageState }) => {
        throw pageState === undefined ? '保险库未打开' : 'request refused';
      },
      generate_password: 'x'.repeat(20),
    });
    await w.find('[data-view="generator"]').trigger('click');
    await button(w, '🔒锁定').trigger('click');
    await settle();
    expect(callsOf('lock_vault')).toEqual([{ pageState: { view: 'generator', editing: null, opened: null } }, {}]);
    expect(errorLine(w).text()).toBe('保险库未打开');
    expect(w.find('.main-layout').exists()).toBe(true);
    expect(w.find('.nav-item.active').text()).toBe('🎲生成器');
  });

  it('the generate button of the list opens the generator view', async () => {
    const w = await unlocked({ generate_password: 'x'.repeat(20) });
    await button(w, '🎲 生成密码').trigger('click');
    await settle();
    expect(w.find('.nav-item.active').text()).toBe('🎲生成器');
    expect(w.find('h2').text()).toBe('密码生成器');
  });
});

describe('create form: the vault file', () => {
  async function filled(table = {}) {
    const w = await start({ create_vault: null, open_vault: null, get_config: fail('x'), ...table });
    await field(w, '设置主密码').setValue('12345678');
    await field(w, '确认主密码').setValue('12345678');
    return w;
  }

  it('puts the path before the button and refuses an empty or blank path without a call', async () => {
    const w = await filled();
    const order = w.findAll('[data-form="create"] > *').map((e) => e.attributes('placeholder') ?? e.text());
    expect(order.indexOf('保险库文件路径浏览…')).toBeLessThan(order.indexOf('创建保险库'));
    for (const path of ['', '   ']) {
      await field(w, '保险库文件路径').setValue(path);
      await button(w, '创建保险库').trigger('click');
      await settle();
      expect(errorLine(w).text()).toBe('请填写保险库文件路径');
    }
    expect(callsOf('create_vault')).toEqual([]);
  });

  it.each([
    ['/v/new', '/v/new.qldb'],
    ['/v/new.qldb', '/v/new.qldb'],
    ['/v/new.vault', '/v/new.vault'],
    ['/v.d/new', '/v.d/new.qldb'],
    [null, ''],
  ])('浏览… opens a save chooser; the name %j becomes %j', async (chosen, path) => {
    const w = await filled({ 'dialog.save': chosen });
    await button(w, '浏览…').trigger('click');
    await settle();
    expect(callsOf('dialog.save')).toEqual([
      { title: null, defaultPath: 'quillock.qldb', filters: [{ name: '保险库', extensions: ['qldb'] }] },
    ]);
    expect(callsOf('dialog.open')).toEqual([]);
    expect(field(w, '保险库文件路径').element.value).toBe(path);
  });
});

describe('after a switch', () => {
  it('a lock offers the vault switched to', async () => {
    const w = await start({ is_unlocked: true, switch_vault: null, lock_vault: null });
    await button(w, '📂切换保险库').trigger('click');
    await field(w, '保险库文件路径').setValue('/v/b.qldb');
    await field(w, '主密码').setValue('pw');
    await button(w, '切换').trigger('click');
    await settle();
    await button(w, '🔒锁定').trigger('click');
    await settle();
    expect(field(w, '保险库文件路径').element.value).toBe('/v/b.qldb');
  });
});

describe('settings at start', () => {
  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['', 'dark'],
  ])('theme %j draws the page in the %s palette', async (theme, drawn) => {
    await start({ get_config: { general: { theme } } });
    expect(document.documentElement.dataset.theme).toBe(drawn);
  });
});

describe('automatic lock', () => {
  async function openFor(minutes) {
    vi.useFakeTimers();
    const config = { general: { lock_timeout_minutes: minutes, clipboard_clear_seconds: 30, theme: 'dark' } };
    let open = true;
    const lockVault = () => {
      open = false;
      return null;
    };
    return start({ is_unlocked: () => open, get_config: config, lock_vault: lockVault });
  }
  const idle = (ms) => vi.advanceTimersByTimeAsync(ms);

  it('locks as 锁定 does after the timeout without input, input starting the count anew', async () => {
    const w = await openFor(2);
    await idle(90_000);
    for (const name of ['keydown', 'pointermove', 'wheel', 'mousedown']) {
      window.dispatchEvent(new Event(name));
      await idle(90_000);
    }
    expect(callsOf('lock_vault')).toEqual([]);
    await idle(31_000);
    expect(callsOf('lock_vault')).toEqual([{ pageState: { view: 'records', editing: null, opened: null } }]);
    expect(w.find('.lock-screen').exists()).toBe(true);
    // Locked: nothing further is sent, however long the wait.
    await idle(600_000);
    expect(callsOf('lock_vault')).toHaveLength(1);
  });

  it('counts an unusual stored value as its minutes, and 0 as never', async () => {
    const w = await openFor(7);
    await idle(7 * 60_000 - 2000);
    expect(callsOf('lock_vault')).toEqual([]);
    await idle(2000);
    expect(callsOf('lock_vault')).toHaveLength(1);
    w.unmount();
    shell.reset();
    await openFor(0);
    await idle(24 * 3600_000);
    expect(callsOf('lock_vault')).toEqual([]);
  });

  it('takes a timeout saved in the settings at once', async () => {
    const w = await openFor(60);
    applySettings({ lock_timeout_minutes: 1 });
    await idle(61_000);
    expect(callsOf('lock_vault')).toHaveLength(1);
    expect(w.find('.lock-screen').exists()).toBe(true);
  });
});

describe('lock screen focus', () => {
  it.each([
    ['', '设置主密码'],
    ['/v/a.qldb', '主密码'],
  ])('with last vault %j the field %j has the keyboard', async (last, placeholder) => {
    const w = await start({ get_last_vault_path: last });
    expect(document.activeElement).toBe(field(w, placeholder).element);
  });

  it('after a lock the master password field has the keyboard', async () => {
    const w = await start({ is_unlocked: true, lock_vault: null });
    await button(w, '🔒锁定').trigger('click');
    await settle();
    expect(document.activeElement).toBe(field(w, '主密码').element);
  });
});

describe('clipboard delay', () => {
  it.each([0, 10, 60])('the list copies with the stored delay of %i s', async (seconds) => {
    const config = { general: { clipboard_clear_seconds: seconds } };
    const w = await start({ is_unlocked: true, get_records: [RECORD], get_config: config, copy_to_clipboard: null });
    await button(w, '复制密码').trigger('click');
    await settle();
    expect(callsOf('copy_to_clipboard')).toEqual([{ text: 'pw', clearSeconds: seconds }]);
  });
});

describe('identity', () => {
  it('titles the document and the lock screen with the name the program reports', async () => {
    const w = await start({ 'app.name': '匣守星 Quillock', 'app.version': '1.0.2' });
    expect(w.find('.lock-heading').text()).toBe('匣守星 Quillock');
    expect(document.title).toBe('匣守星 Quillock');
  });
});
