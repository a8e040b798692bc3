import { describe, expect, it } from 'vitest';
import { rowLayout, rowWindow } from '../../src/composables/useWindowedRows.js';

// Rows 50 pixels high, a view of 500 pixels, 2 rows of margin unless said.
describe('row window', () => {
  const fixed = (count) => rowLayout(count, 50);
  it.each([
    // label, count, offset, viewport, overscan, [first, last, before, after]
    ['top of a long list', 10000, 0, 500, 2, [0, 12, 0, 9988 * 50]],
    ['table further down than the view', 10000, -200, 500, 2, [0, 8, 0, 9992 * 50]],
    ['table wholly below the view', 10000, -600, 500, 2, [0, 2, 0, 9998 * 50]],
    ['in the middle, on a row edge', 10000, 250000, 500, 2, [4998, 5012, 4998 * 50, 4988 * 50]],
    ['in the middle, inside a row', 10000, 250025, 500, 2, [4998, 5013, 4998 * 50, 4987 * 50]],
    ['at the very end', 10000, 499500, 500, 2, [9988, 10000, 9988 * 50, 0]],
    ['past the end (a list that just got shorter)', 100, 40000, 500, 2, [97, 100, 97 * 50, 0]],
    ['a list shorter than the view', 3, 0, 500, 8, [0, 3, 0, 0]],
    ['one record', 1, 0, 500, 8, [0, 1, 0, 0]],
    ['no record', 0, 0, 500, 8, [0, 0, 0, 0]],
    ['no view measured yet', 10000, 0, 0, 2, [0, 2, 0, 9998 * 50]],
  ])('%s', (_, count, offset, viewport, overscan, [first, last, before, after]) => {
    const w = rowWindow(fixed(count), offset, viewport, overscan);
    expect(w).toEqual({ first, last, before, after });
    // The spacers and the built rows always add up to the whole list.
    expect(before + (last - first) * 50 + after).toBe(count * 50);
  });

  // Heights 40, 60, 40, 60, ...: tops 0, 40, 100, 140, 200, ...
  const varied = rowLayout(1000, (i) => (i % 2 ? 60 : 40));
  it.each([
    ['top', 0, 100, [0, 3, 0, 50000 - 140]],
    ['inside row 1', 50, 100, [0, 5, 0, 50000 - 240]],
    ['row 10 at the top', 500, 100, [9, 13, 440, 50000 - 640]],
    ['the end', 49900, 100, [997, 1000, 49840, 0]],
  ])('varied heights: %s', (_, offset, viewport, [first, last, before, after]) => {
    expect(rowWindow(varied, offset, viewport, 1)).toEqual({ first, last, before, after });
  });

  it.each([
    [-5, 0],
    [0, 0],
    [39, 0],
    [40, 1],
    [99, 1],
    [100, 2],
    [49999, 999],
    [80000, 999],
  ])('varied heights: y %i lies in row %i', (y, row) => {
    expect(varied.indexAt(y)).toBe(row);
  });
});
