import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { enableAutoUnmount, mount } from '@vue/test-utils';
import { reactive } from 'vue';
import * as shell from './fakeShell.js';
import RecordList from '../../src/components/RecordList.vue';
import RecordEditor from '../../src/components/RecordEditor.vue';
import { EDITOR_POOL } from '../../src/lib/randomPassword.js';

vi.mock('../../src/shell/core.js', () => import('./fakeShell.js'));
// Timers of a mounted component must not outlive its test.
enableAutoUnmount(afterEach);

const { answer, callsOf, on, settle } = shell;

function record(over) {
  return {
    id: 'r1',
    title: 'GitHub',
    username: 'me',
    password: 'p1',
    url: 'https://github.com',
    notes: 'a note',
    totp_secret: null,
    folder: '工作',
    attachment_path: null,
    created_at: 1,
    updated_at: 1,
    ...over,
  };
}

const fail = (text) => () => {
  throw text;
};
const button = (w, text) => w.findAll('button').find((b) => b.text() === text);
const cells = (row) => row.findAll('td').map((td) => td.text());

beforeEach(() => shell.reset());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('RecordList', () => {
  async function list(records) {
    answer({ get_records: records });
    const w = mount(RecordList);
    await settle();
    return w;
  }

  it('shows each column as the record has it', async () => {
    const w = await list([
      record(),
      record({ id: 'r2', title: 'Mail', url: '', folder: '', totp_secret: '' }),
      record({ id: 'r3', title: 'Bank', totp_secret: 'JBSWY3DPEHPK3PXP' }),
    ]);
    const rows = w.findAll('tbody tr');
    expect(rows.map((r) => cells(r).slice(0, 5))).toEqual([
      ['GitHub', 'me', 'https://github.com', '工作', '-'],
      ['Mail', 'me', '-', '默认', '-'],
      ['Bank', 'me', 'https://github.com', '工作', '🔐'],
    ]);
    expect(w.findAll('th').map((th) => th.text())).toEqual(['标题', '用户名', '网址', '分组', 'TOTP', '操作']);
    expect(w.find('.count-line').element.textContent).toBe(' 共 3 条记录 ');
  });

  it('a search without a match shows the empty row while the count line counts every record', async () => {
    const w = await list([record(), record({ id: 'r2', title: 'Mail' })]);
    await w.find('input').setValue('A NOTE');
    const rows = w.findAll('tbody tr');
    expect(rows).toHaveLength(1);
    expect(rows[0].find('td').attributes('colspan')).toBe('6');
    expect(rows[0].text()).toBe('暂无记录，点击「新增记录」开始');
    expect(w.find('.count-line').element.textContent).toBe(' 共 2 条记录 ');
    await w.find('input').setValue('MAIL');
    expect(w.findAll('tbody tr').map((r) => cells(r)[0])).toEqual(['Mail']);
  });

  it("a filtered row's buttons act on that row's record", async () => {
    const w = await list([
      record(),
      record({ id: 'r2', title: 'Mail', password: 'p2' }),
      record({ id: 'r3', title: 'Mailbox' }),
    ]);
    await w.find('input').setValue('mail');
    const second = w.findAll('tbody tr')[1];
    await second
      .findAll('button')
      .find((b) => b.text() === '编辑')
      .trigger('click');
    expect(w.emitted('edit')[0][0].id).toBe('r3');
    await w
      .findAll('tbody tr')[0]
      .findAll('button')
      .find((b) => b.text() === '复制密码')
      .trigger('click');
    await settle();
    expect(callsOf('copy_to_clipboard')).toEqual([{ text: 'p2', clearSeconds: 30 }]);
  });

  describe('in a long filtered list', () => {
    // 10,000 records; the search keeps the odd ones, so filtered row j is
    // record 2j + 1. The list scrolls in a view 520 pixels high.
    const many = Array.from({ length: 10000 }, (_, i) =>
      record({ id: `r${i}`, title: `Rec ${i}`, username: i % 2 ? 'odd-x' : 'even', password: `pw-${i}` }),
    );
    let scrolled = 0;
    beforeEach(() => {
      vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function () {
        return { top: this.tagName === 'TBODY' ? -scrolled : 0, height: 0 };
      });
      vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(520);
    });

    it.each([
      ['top', 0],
      ['middle', 2500],
      ['end', 4999],
    ])("at the %s, a row's buttons act on its record", async (_, j) => {
      vi.stubGlobal(
        'confirm',
        vi.fn(async () => false),
      );
      answer({ get_records: many });
      const view = document.createElement('div');
      view.style.overflowY = 'auto';
      document.body.appendChild(view);
      scrolled = 0;
      const w = mount(RecordList, { attachTo: view });
      await settle();
      await w.find('input').setValue('X');
      scrolled = Math.max(0, j * 52 - 200);
      view.dispatchEvent(new Event('scroll'));
      await settle();
      expect(w.find('table').attributes('aria-rowcount')).toBe('5001');
      const built = w.findAll('tbody tr:not(.spacer)');
      // Only the rows about the view are built, and the spacers stand for the rest.
      expect(built.length).toBeLessThan(40);
      const [top, bottom] = ['first-child', 'last-child'].map((p) => {
        const spacer = w.find(`tbody tr.spacer:${p} td`);
        return spacer.exists() ? parseFloat(spacer.element.style.height) : 0;
      });
      expect(top + built.length * 52 + bottom).toBe(5000 * 52);
      const row = w.find(`tbody tr[aria-rowindex="${j + 2}"]`);
      expect(cells(row)[0]).toBe(`Rec ${2 * j + 1}`);
      on('copy_to_clipboard', () => null);
      await row.findAll('button')[1].trigger('click');
      await row.findAll('button')[0].trigger('click');
      await row.findAll('button')[2].trigger('click');
      await settle();
      expect(callsOf('copy_to_clipboard')).toEqual([{ text: `pw-${2 * j + 1}`, clearSeconds: 30 }]);
      expect(w.emitted('edit')[0][0].id).toBe(`r${2 * j + 1}`);
      expect(window.confirm).toHaveBeenCalledWith(`确认删除「Rec ${2 * j + 1}」？`);
      w.unmount();
      view.remove();
    });

    it('Tab past the last row built, or Shift+Tab before the first, goes on to the next row', async () => {
      answer({ get_records: many });
      const view = document.createElement('div');
      view.style.overflowY = 'auto';
      // The scroll position the list reads back through the table's box.
      Object.defineProperty(view, 'scrollTop', {
        get: () => scrolled,
        set: (v) => {
          scrolled = v;
        },
      });
      Object.defineProperty(view, 'scrollHeight', { get: () => 10000 * 52 });
      document.body.appendChild(view);
      scrolled = 0;
      const w = mount(RecordList, { attachTo: view });
      await settle();
      const rowIndexes = () => w.findAll('tbody tr[aria-rowindex]').map((r) => Number(r.attributes('aria-rowindex')));
      const focusedRow = () => Number(document.activeElement.closest('tr')?.getAttribute('aria-rowindex'));

      const last = Math.max(...rowIndexes());
      const lastButtons = w.find(`tbody tr[aria-rowindex="${last}"]`).findAll('button');
      lastButtons.at(-1).element.focus();
      await lastButtons.at(-1).trigger('keydown', { key: 'Tab' });
      await settle();
      expect(focusedRow()).toBe(last + 1);
      expect(document.activeElement).toBe(w.find(`tbody tr[aria-rowindex="${last + 1}"] button`).element);

      const first = Math.min(...rowIndexes());
      expect(first).toBeGreaterThan(2);
      w.find(`tbody tr[aria-rowindex="${first}"] button`).element.focus();
      await w.find(`tbody tr[aria-rowindex="${first}"] button`).trigger('keydown', { key: 'Tab', shiftKey: true });
      await settle();
      expect(focusedRow()).toBe(first - 1);
      expect(document.activeElement).toBe(w.findAll(`tbody tr[aria-rowindex="${first - 1}"] button`).at(-1).element);

      // Inside the rows built, Tab is the browser's own.
      const middle = w.find(`tbody tr[aria-rowindex="${first + 3}"] button`);
      middle.element.focus();
      await middle.trigger('keydown', { key: 'Tab' });
      expect(document.activeElement).toBe(middle.element);
      w.unmount();
      view.remove();
    });
  });

  it('a failed load shows the empty row and no count line', async () => {
    on('get_records', fail('保险库已锁定'));
    const w = mount(RecordList);
    await settle();
    expect(w.find('tbody').text()).toBe('暂无记录，点击「新增记录」开始');
    expect(w.find('.count-line').exists()).toBe(false);
  });

  it('emits edit with the row or a fresh template, and generate', async () => {
    vi.useFakeTimers({ now: 1700000000123 });
    const w = await list([record()]);
    await button(w, '编辑').trigger('click');
    await button(w, '+ 新增记录').trigger('click');
    await button(w, '🎲 生成密码').trigger('click');
    const [row, template] = w.emitted('edit').map((e) => e[0]);
    expect(row).toEqual(record());
    expect(template).toEqual({
      title: '',
      username: '',
      password: '',
      url: '',
      notes: '',
      totp_secret: null,
      folder: '默认',
      created_at: 1700000000123,
      updated_at: 1700000000123,
    });
    expect(w.emitted('generate')).toHaveLength(1);
  });

  it.each([
    [true, [{ id: 'r1' }], 2],
    [false, [], 1],
  ])('delete answered %s', async (yes, deletes, loads) => {
    const confirm = vi.fn(async () => yes);
    vi.stubGlobal('confirm', confirm);
    const w = await list([record()]);
    on('delete_record', () => null);
    await button(w, '删除').trigger('click');
    await settle();
    expect(confirm).toHaveBeenCalledWith('确认删除「GitHub」？');
    expect(callsOf('delete_record')).toEqual(deletes);
    expect(callsOf('get_records')).toHaveLength(loads);
  });

  it('a failed delete is shown by alert and the list stays', async () => {
    vi.stubGlobal('confirm', () => true);
    const alert = vi.fn();
    vi.stubGlobal('alert', alert);
    const w = await list([record()]);
    on('delete_record', fail('记录不存在: r1'));
    await button(w, '删除').trigger('click');
    await settle();
    expect(alert).toHaveBeenCalledWith('记录不存在: r1');
    expect(w.findAll('td.title').map((t) => t.text())).toEqual(['GitHub']);
    expect(callsOf('get_records')).toHaveLength(1);
  });

  it('a record without an id cannot be deleted', async () => {
    const confirm = vi.fn(() => true);
    vi.stubGlobal('confirm', confirm);
    const w = await list([record({ id: '' })]);
    await button(w, '删除').trigger('click');
    await settle();
    expect(confirm).not.toHaveBeenCalled();
  });

  it.each([
    ['native copy works', () => null, []],
    ['native copy fails', fail('剪贴板错误'), ['p1']],
  ])('copy: %s', async (_, reply, pageWrites) => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    const w = await list([record()]);
    on('copy_to_clipboard', reply);
    await button(w, '复制密码').trigger('click');
    await settle();
    expect(callsOf('copy_to_clipboard')).toEqual([{ text: 'p1', clearSeconds: 30 }]);
    expect(writeText.mock.calls.map((c) => c[0])).toEqual(pageWrites);
  });
});

describe('RecordEditor', () => {
  // `r` is the record as the editor last sent it out; the prop stays as
  // handed in.
  function editor(rec) {
    const prop = reactive(rec);
    const r = { ...rec };
    const w = mount(RecordEditor, {
      props: { record: prop, 'onUpdate:record': (copy) => Object.assign(r, copy) },
    });
    return { w, r, prop };
  }
  const input = (w, placeholder) => w.find(`input[placeholder="${placeholder}"]`);

  it('Escape closes without saving, wherever the focus is', async () => {
    const w = mount(RecordEditor, { props: { record: reactive(record({ title: 'T' })) }, attachTo: document.body });
    await w.find('textarea').trigger('keydown', { key: 'Escape' });
    expect(w.emitted('close')).toHaveLength(1);
    expect(w.emitted('save')).toBeUndefined();
  });

  it.each([
    ['input[placeholder="账号/邮箱"]', 1],
    ['#record-password', 1],
    ['#record-totp', 1],
    ['textarea', 0],
    ['select', 0],
  ])('Enter in %s saves %i time(s)', async (selector, saves) => {
    const { w } = editor(record({ title: 'T', totp_secret: null }));
    await w.find(selector).trigger('keydown', { key: 'Enter' });
    expect(w.emitted('save') ?? []).toHaveLength(saves);
    expect(w.emitted('close')).toBeUndefined();
  });

  it.each([
    [{ id: 'r1' }, '编辑记录'],
    [{ id: '' }, '新增记录'],
    [{ id: undefined }, '新增记录'],
  ])('%j is titled %s', (over, title) => {
    const { w } = editor(record(over));
    expect(w.find('h2').text()).toBe(title);
    expect(w.find('.close-mark').text()).toBe('✕');
  });

  it.each([
    ['', false],
    ['   ', false],
    ['\u3000\t', false],
    ['  spaced  ', true],
  ])('title %j saves: %s', async (title, saves) => {
    const alert = vi.fn();
    vi.stubGlobal('alert', alert);
    const { w, r, prop } = editor(record({ title }));
    await button(w, '保存').trigger('click');
    if (saves) {
      expect(w.emitted('save')[0][0]).toEqual(r);
      expect(w.emitted('save')[0][0]).not.toBe(prop);
      expect(r.title).toBe(title);
      expect(alert).not.toHaveBeenCalled();
    } else {
      expect(alert).toHaveBeenCalledWith('标题不能为空');
      expect(w.emitted('save')).toBeUndefined();
    }
  });

  it('closes by the close mark, by cancel and by a click on the overlay only', async () => {
    const { w } = editor(record());
    await w.find('.close-mark').trigger('click');
    await button(w, '取消').trigger('click');
    await w.find('.dialog').trigger('click');
    await w.find('.overlay').trigger('click');
    expect(w.emitted('close')).toHaveLength(3);
  });

  describe('as a modal', () => {
    // Mounted in the document, so that the focus can move.
    function attached(rec = record()) {
      return mount(RecordEditor, { props: { record: reactive(rec) }, attachTo: document.body });
    }
    const tab = (shiftKey = false) => {
      const event = new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true });
      document.activeElement.dispatchEvent(event);
      return event.defaultPrevented;
    };

    it('takes the focus to the title field, and Tab and Shift+Tab wrap at its ends', async () => {
      const w = attached();
      await settle();
      expect(document.activeElement).toBe(input(w, '如：GitHub').element);
      // Within the dialog Tab is the browser's own.
      expect(tab()).toBe(false);
      button(w, '保存').element.focus();
      expect(tab()).toBe(true);
      expect(document.activeElement).toBe(w.find('.close-mark').element);
      expect(tab(true)).toBe(true);
      expect(document.activeElement).toBe(button(w, '保存').element);
      // Focus that fell out of the dialog (a click on the overlay) comes back in.
      document.activeElement.blur();
      expect(tab()).toBe(true);
      expect(document.activeElement).toBe(w.find('.close-mark').element);
      w.find('.dialog').element.focus();
      expect(tab(true)).toBe(true);
      expect(document.activeElement).toBe(button(w, '保存').element);
    });

    it('gives the focus back to the control that opened it, unless another took it', async () => {
      const opener = document.createElement('button');
      document.body.append(opener);
      opener.focus();
      let w = attached();
      await settle();
      expect(document.activeElement).not.toBe(opener);
      w.unmount();
      await settle();
      expect(document.activeElement).toBe(opener);

      const other = document.createElement('input');
      document.body.append(other);
      w = attached();
      await settle();
      other.focus();
      w.unmount();
      await settle();
      expect(document.activeElement).toBe(other);
      opener.remove();
      other.remove();
    });

    // How the editor is left: [name, how, changed, answer, asked, closed].
    const escape = (w) => w.find('#record-password').trigger('keydown', { key: 'Escape' });
    const overlay = (w) => w.find('.overlay').trigger('click');
    it.each([
      ['Escape, unchanged', escape, false, undefined, false, true],
      ['overlay, unchanged', overlay, false, undefined, false, true],
      ['Escape, changed, discarded', escape, true, true, true, true],
      ['Escape, changed, kept', escape, true, false, true, false],
      ['overlay, changed, discarded', overlay, true, true, true, true],
      ['overlay, changed, kept', overlay, true, false, true, false],
      ['取消, changed', (w) => button(w, '取消').trigger('click'), true, undefined, false, true],
      ['close mark, changed', (w) => w.find('.close-mark').trigger('click'), true, undefined, false, true],
    ])('%s', async (_, leave, changed, answer, asked, closed) => {
      // The shell's confirm answers with a promise.
      const confirm = vi.fn(() => Promise.resolve(answer));
      vi.stubGlobal('confirm', confirm);
      const w = attached(record({ notes: '' }));
      if (changed) await w.find('textarea').setValue('half a note');
      await leave(w);
      await settle();
      expect(confirm.mock.calls).toEqual(asked ? [['放弃未保存的修改？']] : []);
      expect(w.emitted('close')?.length ?? 0).toBe(closed ? 1 : 0);
      expect(w.emitted('save')).toBeUndefined();
      if (!closed) expect(w.find('textarea').element.value).toBe('half a note');
    });

    it('a change undone, or a field typed into and emptied, counts as no change', async () => {
      const confirm = vi.fn(() => true);
      vi.stubGlobal('confirm', confirm);
      const w = attached(record({ username: 'me' }));
      await input(w, '账号/邮箱').setValue('you');
      await input(w, '账号/邮箱').setValue('me');
      await input(w, '文件路径（可选）').setValue('x');
      await input(w, '文件路径（可选）').setValue('');
      await input(w, '可选，如 QRTXKVAZ7LMNPW2E').setValue('');
      await escape(w);
      expect(confirm).not.toHaveBeenCalled();
      expect(w.emitted('close')).toHaveLength(1);
    });

    it('asks once while its box is open', async () => {
      let answer;
      vi.stubGlobal(
        'confirm',
        vi.fn(() => new Promise((r) => (answer = r))),
      );
      const w = attached();
      await input(w, '如：GitHub').setValue('Changed');
      await escape(w);
      await overlay(w);
      expect(window.confirm).toHaveBeenCalledTimes(1);
      answer(true);
      await settle();
      expect(w.emitted('close')).toHaveLength(1);
    });
  });

  it('shows a failed save beside its buttons', async () => {
    const w = mount(RecordEditor, { props: { record: record(), error: '' } });
    expect(w.find('.dialog-footer .error-line').exists()).toBe(false);
    await w.setProps({ error: '记录不存在: r1' });
    const line = w.find('.dialog-footer .error-line');
    expect(line.text()).toBe('记录不存在: r1');
    expect(line.attributes('role')).toBe('alert');
  });

  it('a folder outside the choices shows no choice and is kept', async () => {
    const { w, r } = editor(record({ folder: '旅行' }));
    expect(w.find('select').element.selectedIndex).toBe(-1);
    expect(r.folder).toBe('旅行');
    await w.find('select').setValue('个人');
    expect(r.folder).toBe('个人');
  });

  it('sends each change as a copy, leaves its prop alone and toggles the password view', async () => {
    const { w, r, prop } = editor(record());
    await input(w, '账号/邮箱').setValue('new user');
    await w.find('textarea').setValue('n');
    expect(r).toMatchObject({ username: 'new user', notes: 'n' });
    expect(prop).toEqual(record());
    const pw = w.find('#record-password');
    expect(pw.attributes('type')).toBe('password');
    await button(w, '👁').trigger('click');
    expect(pw.attributes('type')).toBe('text');
    expect(button(w, '🙈')).toBeTruthy();
  });

  it.each([
    ['native', () => 'N'.repeat(20), (pw) => expect(pw).toBe('N'.repeat(20))],
    [
      'local fallback',
      fail('boom'),
      (pw) => {
        expect(pw).toHaveLength(20);
        for (const ch of pw) expect(EDITOR_POOL).toContain(ch);
      },
    ],
  ])('🎲 fills the password (%s)', async (_, reply, check) => {
    on('generate_password', reply);
    const { w, r } = editor(record());
    await button(w, '🎲').trigger('click');
    await settle();
    expect(callsOf('generate_password')).toEqual([
      { length: 20, useUpper: true, useLower: true, useDigits: true, useSymbols: true },
    ]);
    check(r.password);
  });

  describe('TOTP preview', () => {
    beforeEach(() => vi.useFakeTimers());
    const preview = (w) => (w.find('.preview').exists() ? w.find('.preview').text() : null);

    it('starts on a change of the field only, counts down each second and refreshes at 0 with the untrimmed text', async () => {
      let code = 111111;
      let remaining = 3;
      answer({ generate_totp_code: () => String(code++), get_totp_remaining: () => remaining });
      const { w, r } = editor(record({ totp_secret: 'JBSWY3DPEHPK3PXP' }));
      await settle();
      expect(callsOf('generate_totp_code')).toEqual([]);
      expect(preview(w)).toBeNull();

      await input(w, '可选，如 QRTXKVAZ7LMNPW2E').setValue(' JBSWY3DPEHPK3PXQ ');
      await settle();
      expect(r.totp_secret).toBe(' JBSWY3DPEHPK3PXQ ');
      expect(callsOf('generate_totp_code')).toEqual([{ secret: 'JBSWY3DPEHPK3PXQ' }]);
      expect(preview(w)).toBe('动态口令: 111111(3s)');

      await vi.advanceTimersByTimeAsync(1000);
      expect(preview(w)).toBe('动态口令: 111111(2s)');
      await vi.advanceTimersByTimeAsync(1000);
      remaining = 30;
      await vi.advanceTimersByTimeAsync(1000);
      await settle();
      expect(callsOf('generate_totp_code')[1]).toEqual({ secret: ' JBSWY3DPEHPK3PXQ ' });
      expect(preview(w)).toBe('动态口令: 111112(30s)');
    });

    it('an invalid secret leaves the preview and asks again each second once at 0', async () => {
      answer({ generate_totp_code: '222222', get_totp_remaining: 1 });
      const { w } = editor(record());
      await input(w, '可选，如 QRTXKVAZ7LMNPW2E').setValue('A');
      await settle();
      expect(preview(w)).toBe('动态口令: 222222(1s)');
      on('generate_totp_code', fail('无效的 TOTP 密钥'));
      await vi.advanceTimersByTimeAsync(1000);
      await settle();
      expect(preview(w)).toBe('动态口令: 222222(0s)');
      await vi.advanceTimersByTimeAsync(3000);
      expect(callsOf('generate_totp_code')).toHaveLength(5);
      expect(callsOf('get_totp_remaining')).toHaveLength(1);
    });

    it('emptying the field stores null and hides the preview; the timer stops with the editor', async () => {
      answer({ generate_totp_code: '333333', get_totp_remaining: 2 });
      const { w, r } = editor(record());
      const field = input(w, '可选，如 QRTXKVAZ7LMNPW2E');
      await field.setValue('AB');
      await settle();
      await field.setValue('');
      expect(r.totp_secret).toBeNull();
      expect(preview(w)).toBeNull();
      await field.setValue('  ');
      expect(r.totp_secret).toBe('  ');
      expect(preview(w)).toBeNull();
      await vi.advanceTimersByTimeAsync(5000);
      // At 0 with "  " in the field the timer asks again, untrimmed.
      expect(callsOf('generate_totp_code').slice(-1)).toEqual([{ secret: '  ' }]);
      const asked = callsOf('generate_totp_code').length;
      w.unmount();
      await vi.advanceTimersByTimeAsync(5000);
      expect(callsOf('generate_totp_code')).toHaveLength(asked);
    });
  });
});
