import { describe, expect, it, vi } from 'vitest';
import { rowsInSight, scrollToShow, slotCount } from './inSight';

describe('rowsInSight', () => {
  it.each([
    ['top of a long list', 0, 360, 1000, { first: 0, last: 21 }],
    ['scrolled into the middle', 100, 360, 1000, { first: 90, last: 121 }],
    ['near the end', 995, 360, 1000, { first: 985, last: 1000 }],
    ['shorter than the view', 0, 360, 3, { first: 0, last: 3 }],
    ['empty', 0, 360, 0, { first: 0, last: 0 }],
    ['scrolled past a list that shrank', 50, 360, 20, { first: 20, last: 20 }],
    ['view not measured yet', 0, 0, 1000, { first: 0, last: 11 }],
  ])('%s', (_, top, height, count, range) => expect(rowsInSight(top, height, 36, count, 10)).toEqual(range));
});

describe('slotCount', () => {
  // Rows are kept in slots by index modulo the count: no two rows drawn at once may share one.
  it.each([
    ['height a multiple of the pitch', 360],
    ['height between two rows', 370],
    ['view not measured yet', 0],
  ])('is never below the rows drawn at once: %s', (_, height) => {
    const slots = slotCount(height, 36, 6);
    for (const top of [0, 1, 5, 6, 7, 500, 994, 999]) {
      const { first, last } = rowsInSight(top, height, 36, 1000, 6);
      expect(last - first).toBeLessThanOrEqual(slots);
    }
    expect(Math.max(...[100, 101, 102].map((top) => rowsInSight(top, height, 36, 1000, 6)).map((r) => r.last - r.first))).toBe(slots);
  });
});

describe('scrollToShow', () => {
  it.each([
    ['already in sight', 100, 120, 170, 100],
    ['above', 100, 20, 60, 20],
    ['below', 100, 230, 270, 170],
    ['taller than the view, below', 100, 210, 400, 210],
    ['touching the bottom edge', 100, 160, 200, 100],
  ])('%s', (_, offset, top, bottom, to) => expect(scrollToShow(offset, 100, top, bottom)).toBe(to));
});

describe('initialViewHeight', () => {
  it('starts a kind never measured from the tallest list of another kind, else from the window', async () => {
    vi.resetModules();
    const { initialViewHeight, observeHeight } = await import('./inSight');
    const measure = (kind: string, clientHeight: number) => observeHeight({ clientHeight } as HTMLElement, kind, () => {});
    expect(initialViewHeight('list')).toBe(window.innerHeight);
    measure('column', 500);
    measure('other', 300);
    expect(initialViewHeight('list')).toBe(500);
    measure('list', 420);
    expect(initialViewHeight('list')).toBe(420);
  });
});
