// Native message boxes and file dialogs.
import { invoke } from './core.js';

// buttons: 'Ok' | 'OkCancel' | 'YesNo'; kind: 'info' | 'warning' | 'error'.
// Resolves with the button chosen: 'Ok', 'Cancel', 'Yes' or 'No'.
export function message(text, { title = null, kind = 'info', buttons = 'Ok' } = {}) {
  return invoke('dialog.message', { message: String(text), title, kind, buttons });
}

// Yes/No box; true exactly when Yes was chosen.
export async function ask(text, options = {}) {
  return (await message(text, { ...options, buttons: 'YesNo' })) === 'Yes';
}

// OK/Cancel box; true exactly when OK was chosen.
export async function confirm(text, options = {}) {
  return (await message(text, { ...options, buttons: 'OkCancel' })) === 'Ok';
}

// filters: [{ name: 'CSV', extensions: ['csv'] }]. Resolves with the chosen
// path, or null when the user cancels.
export function open({ title = null, defaultPath = null, filters = [], directory = false } = {}) {
  return invoke('dialog.open', { title, defaultPath, filters, directory });
}

export function save({ title = null, defaultPath = null, filters = [] } = {}) {
  return invoke('dialog.save', { title, defaultPath, filters });
}
