// Opening URLs and files outside the window, with the desktop's handlers.
import { invoke } from './core.js';

export const openUrl = (url) => invoke('opener.open_url', { url: String(url) });
export const revealItemInDir = (path) => invoke('opener.reveal_item_in_dir', { path: String(path) });
