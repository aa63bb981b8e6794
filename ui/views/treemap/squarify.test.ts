import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import type { FileNode } from '../../core/types';
import { fileNode } from '../../test/fakeBackend';
import { cardPosition, cellTexts, displayEntries, drawnRect, layoutSquarified, type Cell, type DisplayEntry } from './squarify';

function node(name: string, size: number, extra: Partial<FileNode> = {}): FileNode {
  return fileNode({ name, path: `/d/${name}`, size, ...extra });
}

function folder(sizes: number[]): FileNode {
  return node(
    'd',
    sizes.reduce((a, b) => a + b, 0),
    { path: '/d', is_dir: true, children: sizes.map((s, i) => node(`c${i}`, s)) },
  );
}

const entry = (size: number, name = String(size)): DisplayEntry => ({ node: node(name, size), size, actualSize: size, aggregate: false });

describe('which children get a cell', () => {
  // n children; `big` of them far above 0.2% of the total, the others far below.
  function mixed(n: number, big: number): number[] {
    return Array.from({ length: n }, (_, i) => (i < big ? 1_000_000 : 1));
  }

  it.each([
    { case: 'no children', sizes: [], cells: 0, aggregate: undefined },
    { case: 'only zero-size children', sizes: [0, 0, 0], cells: 0, aggregate: undefined },
    { case: 'one child', sizes: [5], cells: 1, aggregate: undefined },
    { case: '100 children, one holding 99.9%', sizes: [99_900_000, ...Array(99).fill(1000)], cells: 100, aggregate: undefined },
    { case: '250 children, 120 reach the share', sizes: mixed(250, 120), cells: 121, aggregate: '130 other' },
    { case: '250 children, 180 reach the share', sizes: mixed(250, 180), cells: 151, aggregate: '100 other' },
    { case: '250 children, 60 reach the share', sizes: mixed(250, 60), cells: 101, aggregate: '150 other' },
    { case: '150 children, all big', sizes: Array(150).fill(10), cells: 150, aggregate: undefined },
    { case: '500 children plus [Other]', sizes: mixed(501, 140), cells: 141, aggregate: '361 other' },
  ])('$case', ({ sizes, cells, aggregate }) => {
    const { entries } = displayEntries(folder(sizes), 'other');
    expect(entries).toHaveLength(cells);
    const agg = entries.filter((e) => e.aggregate);
    expect(agg.map((e) => e.node.name)[0]).toBe(aggregate);
    if (agg[0]) {
      expect(agg[0].node).toMatchObject({ path: '/d/[treemap-other]', is_dir: false, file_type: 'Other', _isAggregate: true });
      expect(entries.at(-1)).toBe(agg[0]);
    }
  });

  it('raises small children to 0.2% of the total but keeps their true size and the child itself', () => {
    const f = folder([99_900_000, ...Array(99).fill(1000)]);
    const { entries, total } = displayEntries(f, 'other');
    expect(total).toBe(99_999_000);
    const small = entries[1];
    expect(small.size).toBeCloseTo(0.002 * total);
    expect(small.actualSize).toBe(1000);
    expect(small.node).toBe(f.children![1]);
    expect(small.node.size).toBe(1000);
  });

  it('sorts largest first and keeps the order of equal sizes', () => {
    const f = folder([1, 5, 3, 5]);
    expect(displayEntries(f, 'other').entries.map((e) => e.node.name)).toEqual(['c1', 'c3', 'c2', 'c0']);
  });

  it('treats missing, negative and non-numeric sizes as zero', () => {
    const f = folder([10]);
    f.children!.push(node('neg', -5), node('nan', Number.NaN));
    const { entries, total } = displayEntries(f, 'other');
    expect(total).toBe(10);
    expect(entries.map((e) => e.size)).toEqual([10, 0.02, 0.02]);
  });
});

describe('squarified layout', () => {
  it.each([
    { case: 'wider than tall starts with a column at the left', w: 800, h: 500, column: true },
    { case: 'taller than wide starts with a band along the top', w: 500, h: 800, column: false },
    { case: 'a square counts as wide', w: 600, h: 600, column: true },
  ])('$case', ({ w, h, column }) => {
    const [a, b] = layoutSquarified([entry(6), entry(6), entry(4), entry(3), entry(2), entry(2), entry(1)], w, h);
    expect(a).toMatchObject({ x: 0, y: 0 });
    // The first row holds the two largest: stacked in a column, or side by side in a band.
    expect(column ? [b.x, b.y, a.h + b.h] : [b.y, b.x, a.w + b.w]).toEqual(column ? [0, a.h, h] : [0, a.w, w]);
  });

  it('gives one child the whole area', () => {
    const [cell] = layoutSquarified([entry(42)], 800, 500);
    expect(cell).toMatchObject({ x: 0, y: 0, w: 800, h: 500 });
    expect(drawnRect(cell)).toEqual({ x: 1, y: 1, w: 798, h: 498 });
  });

  it('lays the classic example out: a column of two, a band of two, then single cells', () => {
    // Bruls et al.: 6, 6, 4, 3, 2, 2, 1 on a 6 × 4 rectangle.
    const cells = layoutSquarified([entry(6), entry(6), entry(4), entry(3), entry(2), entry(2), entry(1)], 6, 4);
    const r = (c: Cell) => [c.x, c.y, c.w, c.h].map((v) => Number(v.toFixed(4)));
    expect(cells.map(r)).toEqual([
      [0, 0, 3, 2],
      [0, 2, 3, 2],
      [3, 0, 1.7143, 2.3333],
      [4.7143, 0, 1.2857, 2.3333],
      [3, 2.3333, 1.2, 1.6667],
      [4.2, 2.3333, 1.2, 1.6667],
      [5.4, 2.3333, 0.6, 1.6667],
    ]);
  });

  it.each([
    { case: 'no entries', entries: [] as DisplayEntry[], w: 100, h: 100 },
    { case: 'sizes adding up to zero', entries: [entry(0), entry(0)], w: 100, h: 100 },
  ])('has no cells for $case', ({ entries, w, h }) => {
    expect(layoutSquarified(entries, w, h)).toEqual([]);
  });

  it('survives an area of zero size without NaN', () => {
    const cells = layoutSquarified([entry(3), entry(2), entry(1)], 0, 0);
    expect(cells).toHaveLength(3);
    for (const c of cells) expect([c.x, c.y, c.w, c.h].every(Number.isFinite)).toBe(true);
  });

  // Many random folders: the cells tile the area (no overlap, no gap) and each area is proportional to
  // its layout size within a pixel.
  it('tiles the area in proportion to the sizes', () => {
    const sizes = fc.array(fc.oneof(fc.integer({ min: 0, max: 1000 }), fc.integer({ min: 0, max: 2 ** 40 })), { minLength: 1, maxLength: 600 });
    fc.assert(
      fc.property(sizes, fc.integer({ min: 40, max: 2400 }), fc.integer({ min: 40, max: 1600 }), (raw, w, h) => {
        const { entries } = displayEntries(folder(raw), 'other');
        const cells = layoutSquarified(entries, w, h);
        if (!entries.length) return cells.length === 0;
        if (cells.length !== entries.length) return false;
        const sum = entries.reduce((a, e) => a + e.size, 0);
        const eps = 1e-6 * Math.max(w, h);
        let area = 0;
        for (const c of cells) {
          if (c.x < -eps || c.y < -eps || c.x + c.w > w + eps || c.y + c.h > h + eps) return false;
          if (Math.abs(c.w * c.h - (c.entry.size / sum) * w * h) >= 1) return false;
          area += c.w * c.h;
        }
        if (Math.abs(area - w * h) > 1e-6 * w * h) return false;
        // Equal total area and no pairwise overlap: no gaps either.
        const sorted = [...cells].sort((a, b) => a.x - b.x);
        for (let i = 0; i < sorted.length; i++) {
          const a = sorted[i];
          for (let j = i + 1; j < sorted.length && sorted[j].x < a.x + a.w - eps; j++) {
            const b = sorted[j];
            const ox = Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x);
            const oy = Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y);
            if (ox > eps && oy > eps) return false;
          }
        }
        return true;
      }),
      { numRuns: 300 },
    );
  }, 60_000);
});

describe('what fits in a cell', () => {
  it.each([
    { case: 'laid out 52 wide: no label', w: 52, h: 100, dir: false, want: { glyph: false, label: false, size: false } },
    { case: 'laid out 30 high: no label', w: 200, h: 30, dir: false, want: { glyph: false, label: false, size: false } },
    { case: 'laid out 53 × 31: label only', w: 53, h: 31, dir: false, want: { glyph: false, label: true, size: false } },
    { case: 'laid out 63 × 47: label and size', w: 63, h: 47, dir: false, want: { glyph: false, label: true, size: true } },
    { case: 'laid out 62 × 100: label, no size', w: 62, h: 100, dir: false, want: { glyph: false, label: true, size: false } },
    { case: 'folder laid out 33 × 33: glyph only', w: 33, h: 33, dir: true, want: { glyph: true, label: false, size: false } },
    { case: 'folder laid out 32 × 200: nothing', w: 32, h: 200, dir: true, want: { glyph: false, label: false, size: false } },
    { case: 'file never shows a glyph', w: 300, h: 300, dir: false, want: { glyph: false, label: true, size: true } },
  ])('$case', ({ w, h, dir, want }) => {
    const d = drawnRect({ x: 0, y: 0, w, h });
    expect(cellTexts(d.w, d.h, dir)).toEqual(want);
  });

  it('never draws a cell below 4 × 4', () => {
    expect(drawnRect({ x: 10, y: 20, w: 0.5, h: 3 })).toEqual({ x: 11, y: 21, w: 4, h: 4 });
  });

  it.each([
    { x: 10, y: 50, w: 800, h: 500, want: { left: 24, top: 40 } },
    { x: 700, y: 480, w: 800, h: 500, want: { left: 540, top: 370 } },
    { x: 5, y: 5, w: 100, h: 80, want: { left: -160, top: -50 } },
  ])('places the card for a pointer at ($x, $y) in $w × $h', ({ x, y, w, h, want }) => {
    expect(cardPosition(x, y, w, h)).toEqual(want);
  });
});
