import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import type { FileNode } from '../../core/types';
import { fileNode } from '../../test/fakeBackend';
import { arcPath, centreReadout, hitTest, polar, ringGeometry, sunburstSectors, type ReadoutTexts, type Sector } from './rings';

function node(path: string, size: number, extra: Partial<FileNode> = {}): FileNode {
  return fileNode({ name: path.split('/').pop()!, path, size, ...extra });
}

function dir(path: string, children: FileNode[] | null, extra: Partial<FileNode> = {}): FileNode {
  const size = (children ?? []).reduce((a, c) => a + c.size, 0);
  return node(path, size, { is_dir: true, children, file_type: 'Folder', ...extra });
}

const files = (parent: string, sizes: number[]) => sizes.map((s, i) => node(`${parent}/f${i}`, s));
const span = (s: Sector) => s.end - s.start;

describe('ring sectors', () => {
  it.each([
    { case: 'no children', sizes: [], inner: 0, aggregate: undefined },
    { case: 'only zero sizes', sizes: [0, 0], inner: 0, aggregate: undefined },
    { case: '12 children, tiny ones included', sizes: [1e9, ...Array(11).fill(1)], inner: 12, aggregate: undefined },
    { case: '13 children, one big', sizes: [1e9, ...Array(12).fill(1)], inner: 13, aggregate: '1 other' },
    { case: '40 equal children', sizes: Array(40).fill(5), inner: 40, aggregate: undefined },
    { case: '60 equal children', sizes: Array(60).fill(5), inner: 41, aggregate: '20 other' },
    { case: '501 children, 30 big', sizes: [...Array(30).fill(1e6), ...Array(471).fill(1)], inner: 31, aggregate: '471 other' },
  ])('$case', ({ sizes, inner, aggregate }) => {
    const { sectors } = sunburstSectors(dir('/d', files('/d', sizes)), 'other');
    expect(sectors).toHaveLength(inner);
    const agg = sectors.find((s) => s.entry.aggregate);
    expect(agg?.entry.node.name).toBe(aggregate);
    if (agg) expect(agg.entry.node).toMatchObject({ path: '/d/[sunburst-other-l1]', _isAggregate: true, file_type: 'Other' });
  });

  it('gives one child a full turn, and its own single child the full outer ring', () => {
    const { sectors } = sunburstSectors(dir('/d', [dir('/d/a', [node('/d/a/x', 7)])]), 'other');
    expect(sectors).toHaveLength(1);
    expect([sectors[0].start, sectors[0].end]).toEqual([0, 360]);
    expect(sectors[0].children.map((c) => [c.start, c.end])).toEqual([[0, 360]]);
  });

  it('enlarges small children to 1.2% and fills each folder angle exactly with its children', () => {
    const big = dir('/d/big', files('/d/big', [50, 30, ...Array(20).fill(1)]));
    const { sectors, total } = sunburstSectors(dir('/d', [big, node('/d/tiny', 1), node('/d/mid', 400)]), 'other');
    expect(total).toBe(big.size + 401);
    const tiny = sectors.find((s) => s.entry.node.path === '/d/tiny')!;
    expect(tiny.entry.size).toBeCloseTo(0.012 * total);
    expect(tiny.entry.actualSize).toBe(1);
    const outer = sectors[1].children;
    expect(sectors[1].entry.node).toBe(big);
    // 22 children, 8 always shown, 2 reach 1.2%: the 8 largest plus one aggregate of 14.
    expect(outer).toHaveLength(9);
    expect(outer.at(-1)!.entry.node.name).toBe('14 other');
    expect(outer.at(-1)!.entry.node.path).toBe('/d/big/[sunburst-other-l2]');
    expect(outer[0].start).toBe(sectors[1].start);
    expect(outer.at(-1)!.end).toBe(sectors[1].end);
  });

  it('leaves the outer ring empty for unloaded folders, empty folders and the aggregate', () => {
    const { sectors } = sunburstSectors(dir('/d', [dir('/d/a', null, { size: 10 }), dir('/d/b', []), node('/d/c', 5)]), 'other');
    expect(sectors.every((s) => s.children.length === 0)).toBe(true);
  });

  it('spans angles in proportion to layout sizes, going round once, for any folder', () => {
    fc.assert(
      fc.property(fc.array(fc.nat({ max: 1e9 }), { minLength: 1, maxLength: 600 }), (sizes) => {
        const { sectors } = sunburstSectors(dir('/d', files('/d', sizes)), 'other');
        if (!sectors.length) return sizes.every((s) => s === 0);
        const layout = sectors.reduce((a, s) => a + s.entry.size, 0);
        let at = 0;
        for (const s of sectors) {
          if (Math.abs(s.start - at) > 1e-9) return false;
          if (Math.abs(span(s) - (s.entry.size / layout) * 360) > 1e-6) return false;
          at = s.end;
        }
        return at === 360 && sectors.length <= 41;
      }),
      { numRuns: 200 },
    );
  });
});

describe('ring geometry', () => {
  it('700 × 420 gives side 420, R 190 and the radii of both rings', () => {
    const g = ringGeometry(700, 420);
    expect([g.side, g.left, g.top, g.radius]).toEqual([420, 140, 0, 190]);
    expect(g.inner.map((r) => +r.toFixed(1))).toEqual([66.5, 129.2]);
    expect(g.outer.map((r) => +r.toFixed(1))).toEqual([129.2, 190]);
    expect(g.centre).toBe(125);
  });

  it.each([
    { w: 139, h: 500, radius: 50 },
    { w: 80, h: 80, radius: 50 },
    { w: 140, h: 140, radius: 50 },
    { w: 400, h: 300, radius: 130 },
  ])('R for $w × $h is $radius', ({ w, h, radius }) => {
    expect(ringGeometry(w, h).radius).toBe(radius);
  });

  it.each([
    { case: "a quarter from twelve o'clock", start: 0, end: 90, d: 'M100 10A90 90 0 0 1 190 100L140 100A40 40 0 0 0 100 60Z' },
    { case: 'more than half takes the long way', start: 0, end: 270, d: 'M100 10A90 90 0 1 1 10 100L60 100A40 40 0 1 0 100 60Z' },
    { case: 'an empty span', start: 30, end: 30, d: '' },
  ])('arc outline: $case', ({ start, end, d }) => {
    expect(arcPath(100, 100, 40, 90, start, end)).toBe(d);
  });

  it('draws a full turn with a hairline gap at its start', () => {
    const d = arcPath(100, 100, 40, 90, 0, 360);
    const [x, y] = polar(100, 100, 90, 359.99);
    expect(d.startsWith('M100 10A90 90 0 1 1 ')).toBe(true);
    expect(d).toContain(`${+x.toFixed(3)} ${+y.toFixed(3)}`);
  });

  it('hit-tests the centre, both rings and the gaps outside them', () => {
    const a = dir('/d/a', files('/d/a', [3, 1]));
    const { sectors } = sunburstSectors(dir('/d', [a, node('/d/b', 4)]), 'other');
    const g = ringGeometry(500, 500);
    const at = (r: number, deg: number) => hitTest(sectors, g, ...polar(g.cx, g.cy, r, deg));
    const path = (h: ReturnType<typeof hitTest>) => (h.kind === 'sector' ? h.sector.entry.node.path : h.kind);
    const mid1 = (g.inner[0] + g.inner[1]) / 2;
    const mid2 = (g.outer[0] + g.outer[1]) / 2;
    expect(path(at(10, 0))).toBe('centre');
    expect(path(at(mid1, 10))).toBe('/d/a');
    expect(path(at(mid1, 200))).toBe('/d/b');
    expect(path(at(mid2, 10))).toBe('/d/a/f0');
    expect(path(at(mid2, 170))).toBe('/d/a/f1');
    expect(path(at(mid2, 200))).toBe('none');
    expect(path(at(g.radius + 5, 10))).toBe('none');
  });
});

describe('centre read-out', () => {
  const en: Record<string, string> = { back: 'Back', folder: 'Folder', file: 'File', folders_count: '{count} folders', files_count: '{count} files', folder_empty: 'Folder Empty' };
  const texts: ReadoutTexts = { displayName: (n) => n.name, formatSize: (b) => `${b} B`, translate: (k) => en[k] };
  const root = dir('/r', [], { dir_count: 3, file_count: 12, size: 1000 });
  const current = dir('/r/cur', [], { dir_count: 1, file_count: 0, size: 400 });
  const entry = (n: FileNode, actualSize = n.size) => ({ node: n, size: actualSize, actualSize, aggregate: false });

  it.each([
    { case: 'go-up over the centre', hov: true, parent: root, item: undefined, total: 400, want: { back: true, title: 'Back', size: 'r', percent: '', meta: '1000 B' } },
    {
      case: 'at the root the centre never goes up',
      hov: true,
      parent: undefined,
      item: undefined,
      total: 400,
      want: { back: false, title: 'cur', size: '400 B', percent: '100%', meta: '1 folder, 0 files' },
    },
    {
      case: 'a hovered folder',
      hov: false,
      parent: root,
      item: entry(dir('/r/cur/x', [], { dir_count: 3, file_count: 12, size: 50 })),
      total: 400,
      want: { back: false, title: 'x', size: '50 B', percent: '12.5%', meta: '3 folders, 12 files' },
    },
    {
      case: 'a hovered empty folder',
      hov: false,
      parent: root,
      item: entry(dir('/r/cur/e', [], { size: 0 })),
      total: 400,
      want: { back: false, title: 'e', size: '0 B', percent: '0.0%', meta: 'Folder Empty' },
    },
    {
      case: 'a hovered file shows its category untranslated',
      hov: false,
      parent: root,
      item: entry(node('/r/cur/z.zip', 4, { file_type: 'Archive' })),
      total: 0,
      want: { back: false, title: 'z.zip', size: '4 B', percent: '0%', meta: 'Archive' },
    },
    {
      case: 'a file without a category',
      hov: false,
      parent: root,
      item: entry(node('/r/cur/q', 4, { file_type: '' })),
      total: 8,
      want: { back: false, title: 'q', size: '4 B', percent: '50.0%', meta: 'File' },
    },
  ])('$case', ({ hov, parent, item, total, want }) => {
    expect(centreReadout(current, parent, hov, item, total, texts)).toEqual(want);
  });
});
