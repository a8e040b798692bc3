import { reactive } from 'vue';
import { invoke } from '../shell/core.js';

// The settings the page acts on, as last read or saved: the automatic lock,
// the clipboard's clearing delay and the theme. Until the settings are read
// they hold the settings defaults.
export const settings = reactive({
  lockTimeoutMinutes: 5,
  clipboardClearSeconds: 30,
  theme: 'dark',
});

// A stored count as a whole number of 0 or more; anything else keeps `fallback`.
function count(value, fallback) {
  return Number.isSafeInteger(value) && value >= 0 ? value : fallback;
}

// Takes the `general` member of a settings object and applies the theme.
export function applySettings(general) {
  if (!general || typeof general !== 'object') return;
  settings.lockTimeoutMinutes = count(general.lock_timeout_minutes, settings.lockTimeoutMinutes);
  settings.clipboardClearSeconds = count(general.clipboard_clear_seconds, settings.clipboardClearSeconds);
  settings.theme = general.theme === 'light' ? 'light' : 'dark';
  document.documentElement.dataset.theme = settings.theme;
}

// Reads the stored settings; a failure keeps what the page holds.
export async function loadSettings() {
  try {
    applySettings((await invoke('get_config'))?.general);
  } catch {
    // The defaults (or the last settings read) stay in force.
  }
}

// The delay every copy of a secret is cleared after; 0 keeps it.
export function clipboardClearSeconds() {
  return settings.clipboardClearSeconds;
}
