import { describe, expect, it } from 'vitest';
import type { DuplicateGroup } from '../types';
import {
  autoSelectGroups,
  checkedItemsFor,
  duplicateTotals,
  groupFullySelected,
  keepsACopyOfEveryGroup,
  listLayout,
  parseMinSizeIdx,
  planClean,
  splitByMinSize,
  splitPath,
  toggleFile,
  toggleGroup,
  unselectGroups,
  visibleRange,
} from './duplicates';

const MB = 1e6;

function group(size: number, ...names: string[]): DuplicateGroup {
  return { size, files: names.map((n, i) => ({ path: `/d/${n}`, name: n, size, modified: 1000 + i })) };
}
const none = () => false;
const set = (...names: string[]) => new Set(names.map((n) => `/d/${n}`));

describe('minimum size step', () => {
  it.each([
    [null, 2],
    ['0', 0],
    ['11', 11],
    ['12', 2],
    ['-1', 2],
    ['abc', 2],
    ['', 2],
    ['3.5', 2],
    ['7', 7],
  ])('stored %j gives step %i', (stored, idx) => {
    expect(parseMinSizeIdx(stored)).toBe(idx);
  });

  it('splits the loaded groups at the step and counts what it hides', () => {
    const groups = [group(2e9, 'a', 'b'), group(20 * MB, 'c', 'd', 'e'), group(5 * MB, 'f', 'g')];
    const split = splitByMinSize(groups, 2); // 10 MB
    expect(split.visible.map((g) => g.size)).toEqual([2e9, 20 * MB]);
    const t = duplicateTotals(split, set('b', 'd', 'g'));
    expect(t).toEqual({
      selectedCount: 2,
      totalSelectedSize: 2e9 + 20 * MB,
      totalWastedSpace: 2e9 + 40 * MB,
      totalFilteredSize: 10 * MB,
      filteredFilesCount: 2,
    });
    expect(splitByMinSize(groups, 0).hidden).toEqual([]);
    expect(splitByMinSize(groups, 8).visible.map((g) => g.size)).toEqual([2e9]);
  });
});

describe('selection', () => {
  const groups = [group(10, 'a1', 'a2', 'a3'), group(20, 'b1', 'b2')];
  const isProtected = (p: string) => p === '/d/a2';

  it('smart selection keeps every original and never takes a protected file, and only grows', () => {
    expect(autoSelectGroups(groups, new Set(), none)).toEqual(set('a2', 'a3', 'b2'));
    expect(autoSelectGroups(groups, new Set(), isProtected)).toEqual(set('a3', 'b2'));
    expect(autoSelectGroups(groups, set('b1'), none)).toEqual(set('a2', 'a3', 'b1', 'b2'));
  });

  it.each([
    ['selects', set(), '/d/a1', none, set('a1')],
    ['deselects', set('a1', 'b2'), '/d/a1', none, set('b2')],
    ['refuses a protected file', set(), '/d/a2', isProtected, set()],
    ['still deselects a file that became protected', set('a2'), '/d/a2', isProtected, set()],
  ])('toggleFile %s', (_what, before, path, prot, after) => {
    expect(toggleFile(before, path, prot)).toEqual(after);
  });

  it.each([
    ['selects all, the original included', set('a2'), none, set('a1', 'a2', 'a3')],
    ['deselects when all are selected', set('a1', 'a2', 'a3', 'b1'), none, set('b1')],
    ['leaves protected files out', set(), isProtected, set('a1', 'a3')],
    ['counts protected files out when deciding', set('a1', 'a3'), isProtected, set()],
  ])('toggleGroup %s', (_what, before, prot, after) => {
    expect(toggleGroup(before, groups[0], prot)).toEqual(after);
  });

  it('a group whose files are all protected cannot be toggled', () => {
    const g = group(10, 'x', 'y');
    expect(toggleGroup(set(), g, () => true)).toEqual(set());
    expect(groupFullySelected(g, set('x', 'y'), () => true)).toBe(false);
    expect(groupFullySelected(g, set('x', 'y'), none)).toBe(true);
  });

  it('unselecting the visible groups keeps the selection in hidden ones', () => {
    const big = group(2e9, 'big1', 'big2');
    const small = group(5 * MB, 's1', 's2');
    const split = splitByMinSize([big, small], 8); // 1 GB
    const after = unselectGroups(set('big2', 's2'), split.visible);
    expect(after).toEqual(set('s2'));
    expect(duplicateTotals(split, after).selectedCount).toBe(0);
    expect(planClean(split.visible, after)).toEqual({ kind: 'nothing' });
  });

  it('mirrors the visible selection as checked items with the group size', () => {
    const items = checkedItemsFor([group(30, 'p', 'q')], set('q', 'elsewhere'));
    expect(items).toHaveLength(1);
    expect(items[0]).toMatchObject({ path: '/d/q', name: 'q', is_dir: false, size: 30, modified: 1001 });
  });
});

describe('guard against emptying a group', () => {
  const a = group(10, 'a1', 'a2');
  const b = group(20, 'b1', 'b2', 'b3');

  it.each([
    ['nothing selected', set(), { kind: 'nothing' }],
    ['copies only', set('a2', 'b2', 'b3'), { kind: 'confirm', paths: ['/d/a2', '/d/b2', '/d/b3'] }],
    ['the original instead of a copy', set('a1', 'b3'), { kind: 'confirm', paths: ['/d/a1', '/d/b3'] }],
    ['every copy of one group', set('a2', 'b1', 'b2', 'b3'), { kind: 'all-copies', groups: [b] }],
  ])('%s', (_what, selected, plan) => {
    expect(planClean([a, b], selected)).toEqual(plan);
  });

  it.each([
    [['/d/a2'], true],
    [['/d/a1', '/d/a2'], false],
    [['/d/elsewhere'], true],
    [['/d/b1', '/d/b2', '/d/a1'], true],
  ])('moving %j keeps a copy of every group: %s', (paths, ok) => {
    expect(keepsACopyOfEveryGroup([a, b], paths)).toBe(ok);
  });
});

describe('virtualised list', () => {
  const groups = Array.from({ length: 100 }, (_, i) => group(1, `g${i}a`, `g${i}b`));

  it('estimates card heights, expanded rows included', () => {
    const l = listLayout([group(1, 'x', 'y', 'z'), group(1, 'p', 'q')], set('y'));
    expect(l.heights).toEqual([56 + 3 * 52 + 32 + 2, 56 + 2 * 52 + 2]);
    expect(l.tops).toEqual([0, l.heights[0] + 16]);
    expect(l.total).toBe(l.heights[0] + 16 + l.heights[1]);
    expect(listLayout([], new Set()).total).toBe(0);
  });

  it.each([
    // card height 162, pitch 178
    [0, 600, 0, 9],
    [178 * 50, 600, 45, 59],
    [178 * 99, 600, 94, 99],
    [161, 0, 0, 6],
  ])('scrolled to %i with a %i px viewport draws cards %i..%i', (top, vp, start, end) => {
    expect(visibleRange(listLayout(groups, new Set()), top, vp)).toEqual({ start, end });
  });

  it('has nothing to draw without cards', () => {
    expect(visibleRange(listLayout([], new Set()), 0, 600)).toBeNull();
  });
});

describe('path cell', () => {
  it.each([
    ['/a/bc', ['/a/', 'bc']],
    ['/ab', ['/a', 'b']],
    ['/€€/ü', ['/€€', '/ü']],
  ])('splits %j in the middle', (path, halves) => {
    expect(splitPath(path)).toEqual(halves);
  });
});
