// The page's one door to the native side.
//
// The shell's initialisation script defines window.__QUILLOCK_IPC__ before
// any page script runs. It holds this run's request key and the transport;
// the page never sees either. Everything in ui/ reaches the native side
// through the modules of this folder and nothing else.

function bridge() {
  const ipc = window.__QUILLOCK_IPC__;
  if (!ipc) throw new Error('native bridge unavailable');
  return ipc;
}

// Runs a command or a facility operation. Resolves with the reply's JSON
// value (null for a command without a result); rejects with the error text.
export function invoke(cmd, args = {}) {
  try {
    return bridge().invoke(cmd, args);
  } catch (e) {
    return Promise.reject(String(e && e.message ? e.message : e));
  }
}

// A one-way line from the native side to a page callback: messages arrive
// in the order they were sent. Pass the channel itself as an argument of
// invoke; it travels as {"__channel": id}.
export class Channel {
  #id;
  onmessage;

  constructor(onmessage = () => {}) {
    this.onmessage = onmessage;
    this.#id = bridge().registerChannel((message) => this.onmessage(message));
  }

  get id() {
    return this.#id;
  }

  toJSON() {
    return { __channel: this.#id };
  }
}
