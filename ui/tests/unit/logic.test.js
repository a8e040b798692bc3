import { afterEach, describe, expect, it, vi } from 'vitest';
import { vaultLabelFromPath } from '../../src/lib/vaultLabel.js';
import { strengthLevel, strengthScore } from '../../src/lib/strength.js';
import { EDITOR_POOL, generatorPool, randomPassword } from '../../src/lib/randomPassword.js';
import { filterRecords } from '../../src/lib/recordFilter.js';
import { helloAvailable } from '../../src/lib/platform.js';

describe('vault label', () => {
  it.each([
    ['/home/me/home.qldb', 'home'],
    ['C:\\Users\\me\\home.qldb', 'home'],
    ['D:\\mixed/dir\\home.qldb', 'home'],
    ['home.QLDB', 'home.QLDB'],
    ['home.qldb.qldb', 'home.qldb'],
    ['/vaults/', '保险库'],
    ['C:\\vaults\\', '保险库'],
    ['', '保险库'],
    ['.qldb', '保险库'],
    ['work', 'work'],
  ])('%j gives %j', (path, label) => {
    expect(vaultLabelFromPath(path)).toBe(label);
  });
});

describe('strength', () => {
  it.each([
    ['', 0, '弱', 'var(--red)'],
    ['abcdefgh', 30, '弱', 'var(--red)'],
    ['abcdefgh12', 40, '弱', 'var(--red)'],
    ['Abcdefgh12', 50, '中', 'var(--amber)'],
    ['Abcdefgh12!xyz#9', 100, '强', 'var(--accent)'],
    ['Ab1!xyz', 40, '弱', 'var(--red)'],
    ['abcdefghijkl', 50, '中', 'var(--amber)'],
    // Length counts UTF-16 code units: four emoji are eight.
    ['😀😀😀😀', 30, '弱', 'var(--red)'],
    ['Abcdefghijkl1!', 80, '强', 'var(--accent)'],
    ['abcdefghijklmnopqrstuvwxyz0123456789ABC!', 100, '强', 'var(--accent)'],
  ])('%j scores %i (%s)', (password, score, label, color) => {
    expect(strengthScore(password)).toBe(score);
    expect(strengthLevel(score)).toEqual({ label, color });
  });
});

describe('local password fallback', () => {
  afterEach(() => vi.restoreAllMocks());

  it('draws only from the pool, with the asked length', () => {
    expect(EDITOR_POOL).toHaveLength(67);
    const pw = randomPassword(EDITOR_POOL, 20);
    expect(pw).toHaveLength(20);
    for (const ch of pw) expect(EDITOR_POOL).toContain(ch);
  });

  it.each([
    [{ useUpper: true, useLower: true, useDigits: true, useSymbols: true }, 26 + 26 + 10 + 14],
    [{ useUpper: false, useLower: false, useDigits: false, useSymbols: true }, 14],
    [{ useUpper: false, useLower: true, useDigits: true, useSymbols: false }, 36],
    [{ useUpper: false, useLower: false, useDigits: false, useSymbols: false }, 0],
  ])('pool for %j has %i characters', (flags, size) => {
    expect(generatorPool(flags)).toHaveLength(size);
  });

  it('keeps the pool order and the 14 symbols', () => {
    expect(generatorPool({ useUpper: true, useSymbols: true })).toBe('ABCDEFGHIJKLMNOPQRSTUVWXYZ!@#$%^&*()-_=+');
  });

  it('gives an empty password for an empty pool', () => {
    expect(randomPassword('', 20)).toBe('');
  });

  it('uses the cryptographic generator and draws again above the last whole multiple of the pool', () => {
    const feed = [0xffffffff, 0, 1, 2, 7, 7];
    const spy = vi.spyOn(crypto, 'getRandomValues').mockImplementation((buf) => {
      for (let i = 0; i < buf.length; i++) buf[i] = feed.length ? feed.shift() : 0;
      return buf;
    });
    // 2^32 - 1 is a multiple of 3, so 0xffffffff is the one value refused.
    expect(randomPassword('abc', 3)).toBe('abc');
    expect(spy).toHaveBeenCalledTimes(2);
  });

  it('is roughly uniform', () => {
    const counts = new Map();
    const pw = randomPassword('abcdefg', 7000);
    for (const ch of pw) counts.set(ch, (counts.get(ch) ?? 0) + 1);
    expect(counts.size).toBe(7);
    for (const n of counts.values()) expect(n).toBeGreaterThan(800);
  });
});

describe('record filter', () => {
  const records = [
    { id: '1', title: 'GitHub', username: 'me@x.org', url: 'https://github.com', folder: '工作', notes: '' },
    { id: '2', title: 'Bank', username: 'ÄRGER', url: '', folder: '财务', notes: 'treasure' },
    { id: '3', title: 'ΟΔΟΣ', username: 'user', url: 'https://Example.COM', folder: '默认', notes: '' },
  ];
  it.each([
    ['', ['1', '2', '3']],
    ['github', ['1']],
    ['GITHUB', ['1']],
    ['ärger', ['2']],
    ['example.com', ['3']],
    ['οδος', ['3']],
    ['财务', ['2']],
    ['treasure', []],
    ['x.org', ['1']],
    ['https', ['1', '3']],
    ['nothing', []],
  ])('%j keeps %j', (search, ids) => {
    expect(filterRecords(records, search).map((r) => r.id)).toEqual(ids);
  });
});

describe('Windows Hello', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/605.1.15', true],
    ['Mozilla/5.0 (X11; Ubuntu; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)', false],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', false],
  ])('%s: offered %s', (agent, offered) => {
    expect(helloAvailable(agent)).toBe(offered);
  });
});
