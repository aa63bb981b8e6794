import { describe, expect, it } from 'vitest';
import { fileNode } from '../../test/fakeBackend';
import type { FileNode } from '../types';
import { computeSelection, dropNestedItems, rebuildPath } from './selection';

const n = (path: string, over: Partial<FileNode> = {}) => fileNode({ path, name: path.split('/').pop()!, ...over });
const paths = (nodes: readonly FileNode[]) => nodes.map((x) => x.path);

describe('computeSelection', () => {
  const list = ['/r/a', '/r/b', '/r/c', '/r/d'].map((p) => n(p));
  const [a, b, c, d] = list;
  const other = n('/q/z');
  it.each([
    ['plain click replaces', c, 2, {}, [a, b], ['/r/c']],
    ['ctrl adds', c, 2, { ctrl: true }, [a], ['/r/a', '/r/c']],
    ['meta removes a selected item', a, 0, { meta: true }, [a, b], ['/r/b']],
    ['meta on the only item empties', a, 0, { meta: true }, [a], []],
    ['ctrl wins over shift', d, 3, { ctrl: true, shift: true }, [a], ['/r/a', '/r/d']],
    ['shift with nothing selected selects the item alone', c, 2, { shift: true }, [], ['/r/c']],
    ['shift runs from the topmost selected item', a, 0, { shift: true }, [d, b], ['/r/a', '/r/b']],
    ['shift downwards', d, 3, { shift: true }, [b], ['/r/b', '/r/c', '/r/d']],
    ['shift with a selection outside the list runs from the first item', c, 2, { shift: true }, [other], ['/r/a', '/r/b', '/r/c']],
  ])('%s', (_name, item, index, mods, current, expected) => {
    expect(paths(computeSelection(item, index, mods, current, list))).toEqual(expected);
  });
});

describe('dropNestedItems', () => {
  it.each([
    [
      ['/r/a/x', '/r/a', '/r/b'],
      ['/r/a', '/r/b'],
    ],
    // A sibling whose name merely starts the same is not inside.
    [
      ['/r/ab', '/r/a'],
      ['/r/a', '/r/ab'],
    ],
    [['/r/a', '/r/a'], ['/r/a']],
    [['/', '/etc', '/etc/x'], ['/']],
    [[], []],
  ])('%j -> %j', (input, expected) => {
    expect(paths(dropNestedItems(input.map((p) => n(p))))).toEqual(expected);
  });
});

describe('rebuildPath', () => {
  const tree = () => {
    const leaf = n('/r/a/b', { is_dir: true, children: [] });
    const a = n('/r/a', { is_dir: true, children: [leaf] });
    return n('/r', { is_dir: true, children: [a, n('/r/f')] });
  };
  it.each([
    ['finds every step', ['/r', '/r/a', '/r/a/b'], ['/r', '/r/a', '/r/a/b']],
    ['stops at a removed step', ['/r', '/r/gone', '/r/gone/x'], ['/r']],
    ['stops at a step that skips a level', ['/r', '/r/a/b'], ['/r']],
    ['a file at the end', ['/r', '/r/f'], ['/r', '/r/f']],
  ])('%s', (_name, old, expected) => {
    const root = tree();
    const got = rebuildPath(
      old.map((p) => n(p)),
      root,
    );
    expect(paths(got)).toEqual(expected);
    // The nodes are the new tree's own, not the old ones.
    expect(got[0]).toBe(root);
  });
  it('is empty without a tree', () => expect(rebuildPath([n('/r')], undefined)).toEqual([]));
});
