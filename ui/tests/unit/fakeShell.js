// A stand-in for src/shell/core.js: every command and facility operation
// the page sends lands here. A test installs handlers by name; a handler
// returns the reply (or a promise of it) and throws the error text to fail.
// Every call is logged with a JSON copy of its arguments.

export const calls = [];
const handlers = new Map();
const channels = new Map();
let nextChannel = 1;

export function reset() {
  calls.length = 0;
  handlers.clear();
  channels.clear();
  nextChannel = 1;
}

export function on(name, handler) {
  handlers.set(name, handler);
}

// Handlers for several names at once: { name: reply or function }.
export function answer(table) {
  for (const [name, reply] of Object.entries(table)) {
    on(name, typeof reply === 'function' ? reply : () => structuredClone(reply));
  }
}

export function callsOf(name) {
  return calls.filter((c) => c.name === name).map((c) => c.args);
}

export async function invoke(name, args = {}) {
  calls.push({ name, args: JSON.parse(JSON.stringify(args)) });
  const handler = handlers.get(name);
  if (!handler) throw `no fake for ${name}`;
  return handler(args);
}

export class Channel {
  #id;
  onmessage;

  constructor(onmessage = () => {}) {
    this.onmessage = onmessage;
    this.#id = nextChannel++;
    channels.set(this.#id, this);
  }

  get id() {
    return this.#id;
  }

  toJSON() {
    return { __channel: this.#id };
  }
}

// Settles the promise chains the page started (microtasks only, so it
// works the same under fake timers).
export async function settle() {
  for (let i = 0; i < 50; i++) await Promise.resolve();
}
