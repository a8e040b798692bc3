// Local password fallbacks for when the native generator does not answer.
// Characters are drawn with the platform's cryptographic generator and
// rejection sampling, so every character of the pool is equally likely and
// nothing about one password tells anything about the next.

export const EDITOR_POOL = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%';

const CLASS_POOLS = [
  ['useUpper', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'],
  ['useLower', 'abcdefghijklmnopqrstuvwxyz'],
  ['useDigits', '0123456789'],
  ['useSymbols', '!@#$%^&*()-_=+'],
];

// The generator view's pool: the classes whose flag is set, in this order.
export function generatorPool(flags) {
  return CLASS_POOLS.filter(([flag]) => flags[flag])
    .map(([, chars]) => chars)
    .join('');
}

// `length` characters, each uniform over `pool`; "" for an empty pool.
export function randomPassword(pool, length) {
  const n = pool.length;
  if (n === 0 || length <= 0) return '';
  // The largest multiple of n that fits in 32 bits: values at or above it
  // would favour the first characters of the pool and are drawn again.
  const limit = Math.floor(0x100000000 / n) * n;
  const out = [];
  const buf = new Uint32Array(length);
  while (out.length < length) {
    crypto.getRandomValues(buf);
    for (const v of buf) {
      if (v < limit && out.length < length) out.push(pool[v % n]);
    }
  }
  buf.fill(0);
  return out.join('');
}
