// The record editor as App hosts it: the layout behind it is out of reach
// while it is open, the focus goes back to what opened it, and a failed save
// is told inside it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { enableAutoUnmount } from '@vue/test-utils';
import * as shell from './fakeShell.js';
import { button, field, unlocked } from './appPage.js';

vi.mock('../../src/shell/core.js', () => import('./fakeShell.js'));
enableAutoUnmount(afterEach);

const { callsOf, settle } = shell;

const titleField = (w) => field(w, '如：GitHub');
const inert = (w) =>
  [w.find('aside.sidebar'), w.find('main.content')].map((el) => el.attributes('inert') !== undefined);

beforeEach(() => shell.reset());
afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

describe('the editor in the main layout', () => {
  it.each([
    ['编辑', 'update_record'],
    ['+ 新增记录', 'add_record'],
  ])(
    'opened by %s: the layout behind is inert, and the opener has the focus again after a cancel and a save',
    async (label, command) => {
      const w = await unlocked({ [command]: null });
      expect(inert(w)).toEqual([false, false]);
      const opener = () => button(w, label).element;
      for (const leave of ['取消', '保存']) {
        opener().focus();
        await button(w, label).trigger('click');
        await settle();
        expect(document.activeElement).toBe(titleField(w).element);
        expect(inert(w)).toEqual([true, true]);
        if (leave === '保存') await titleField(w).setValue('Saved');
        await button(w, leave).trigger('click');
        await settle();
        expect(w.find('.overlay').exists()).toBe(false);
        expect(inert(w)).toEqual([false, false]);
        expect(document.activeElement).toBe(opener());
      }
      expect(callsOf(command)).toHaveLength(1);
    },
  );

  it('shows a failed save inside the dialog and none behind it; a cancel leaves the list as it was', async () => {
    const w = await unlocked({ update_record: () => Promise.reject('记录不存在: r1') });
    await button(w, '编辑').trigger('click');
    await titleField(w).setValue('Changed');
    await button(w, '保存').trigger('click');
    await settle();
    expect(w.find('.dialog .error-line').text()).toBe('记录不存在: r1');
    expect(w.findAll('.error-line')).toHaveLength(1);
    expect(titleField(w).element.value).toBe('Changed');
    await button(w, '取消').trigger('click');
    expect(w.find('.overlay').exists()).toBe(false);
    expect(w.find('td.title').text()).toBe('GitHub');
    // Opened again, the editor starts from the stored record, without the error.
    await button(w, '编辑').trigger('click');
    expect(w.findAll('.error-line')).toHaveLength(0);
    expect(titleField(w).element.value).toBe('GitHub');
  });
});
