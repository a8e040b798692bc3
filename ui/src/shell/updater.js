// Checking for, downloading and installing a signed update.
import { invoke, Channel } from './core.js';

export class Update {
  constructor(meta) {
    this.currentVersion = meta.currentVersion;
    this.version = meta.version;
    this.date = meta.date ?? null;
    this.body = meta.body ?? null;
    this.rawJson = meta.rawJson;
  }

  // onEvent receives, in order: { event: 'Started', data: { contentLength } },
  // { event: 'Progress', data: { chunkLength } } for each piece received, and
  // { event: 'Finished' }. On success the program ends once the installer
  // has started.
  downloadAndInstall(onEvent = () => {}) {
    return invoke('updater.download_and_install', { onEvent: new Channel(onEvent) });
  }
}

// Resolves with an Update when a newer version is offered, else null.
export async function check() {
  const meta = await invoke('updater.check');
  return meta ? new Update(meta) : null;
}
