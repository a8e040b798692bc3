// The App mounted over the fake shell, and the lookups its tests share. A
// test file using it still mocks src/shell/core.js with fakeShell.js itself:
// vi.mock is hoisted in the file that calls it.
import { mount } from '@vue/test-utils';
import { answer, settle } from './fakeShell.js';
import { RECORD } from './fixtures.js';
import App from '../../src/App.vue';

// A locked vault, no last vault and no records, unless `table` answers
// otherwise.
export async function start(table = {}) {
  answer({ is_unlocked: false, get_last_vault_path: '', get_records: [], ...table });
  const wrapper = mount(App, { attachTo: document.body });
  await settle();
  return wrapper;
}

// An open vault holding RECORD.
export const unlocked = (table = {}) => start({ is_unlocked: true, get_records: [RECORD], ...table });

export const field = (w, placeholder) => w.find(`input[placeholder="${placeholder}"]`);
export const button = (w, text) => w.findAll('button').find((b) => b.text() === text);
