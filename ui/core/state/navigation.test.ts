import { describe, expect, it } from 'vitest';
import { fileNode } from '../../test/fakeBackend';
import type { FileNode } from '../types';
import { columnKeyAction, currentFolder, rootViewPaths, selectAllDepth, switchView, type ColumnKey } from './navigation';

const dir = (path: string, children: FileNode[] | null = []) => fileNode({ path, name: path.split('/').pop()!, is_dir: true, children });
const file = (path: string) => fileNode({ path, name: path.split('/').pop()! });
const paths = (nodes: readonly FileNode[]) => nodes.map((x) => x.path);

function tree() {
  const x = file('/r/a/x');
  const y = file('/r/a/y');
  const a = dir('/r/a', [x, y]);
  const b = dir('/r/b', null);
  const f = file('/r/f');
  const overhead = fileNode({ path: '/[System Overhead]', name: '[System Overhead]' });
  const root = dir('/r', [a, b, f, overhead]);
  return { root, a, b, f, x, y, overhead };
}

describe('currentFolder', () => {
  const { root, a, x } = tree();
  it.each([
    ['last folder', [root, a], a],
    ['a file at the end gives its folder', [root, a, x], a],
    ['empty path gives the root', [], root],
  ])('%s', (_name, path, expected) => expect(currentFolder(path, root)).toBe(expected));
});

describe('switchView', () => {
  it('keeps each view its path, shares treemap and sunburst, and starts the list at the root', () => {
    const { root, a, x } = tree();
    let viewPaths = rootViewPaths(root);
    let s = switchView('column', 'treemap', [root, a, x], viewPaths, root);
    expect(paths(s.path)).toEqual(['/r']);
    expect(paths(s.selection)).toEqual(['/r']);
    viewPaths = s.viewPaths;
    s = switchView('treemap', 'sunburst', [root, a], viewPaths, root);
    expect(paths(s.path)).toEqual(['/r', '/r/a']);
    s = switchView('sunburst', 'list', s.path, s.viewPaths, root);
    expect(paths(s.path)).toEqual(['/r']);
    expect(paths(s.viewPaths.treemap)).toEqual(['/r', '/r/a']);
    s = switchView('list', 'column', s.path, s.viewPaths, root);
    expect(paths(s.path)).toEqual(['/r', '/r/a', '/r/a/x']);
    expect(paths(s.selection)).toEqual(['/r/a/x']);
  });
  it('is empty without a tree', () => {
    const s = switchView('column', 'treemap', [], { column: [], list: [], treemap: [], sunburst: [] }, undefined);
    expect(s.path).toEqual([]);
    expect(s.selection).toEqual([]);
  });
});

describe('selectAllDepth', () => {
  const { root, a, b, x, y, f } = tree();
  it.each([
    ['root alone selected after a scan', [root], [root], 0],
    ['selection inside the deepest column', [root, a, x], [x, y], 1],
    ['selection in an upper column', [root, a, x], [f], 0],
    ['nothing selected, folder at the end', [root, a], [], 1],
    ['nothing selected, file at the end', [root, a, x], [], 1],
    ['unfetched folder', [root, b], [], undefined],
  ])('%s', (_name, path, checked, expected) => expect(selectAllDepth(path, checked)).toBe(expected));
});

describe('columnKeyAction', () => {
  const { root, a, f, x, y, overhead } = tree();
  const sel = (depth: number, item: FileNode) => ({ kind: 'select', depth, item });
  it.each<[string, ColumnKey, FileNode[], unknown, boolean]>([
    ['Up on the first item wraps to the last', 'ArrowUp', [root, a, x], sel(1, y), true],
    ['Down on the last item wraps to the first', 'ArrowDown', [root, overhead], sel(0, a), true],
    ['Down moves on', 'ArrowDown', [root, a, x], sel(1, y), true],
    ['Down without a current item takes the first', 'ArrowDown', [root], sel(0, a), true],
    ['Up without a current item takes the last', 'ArrowUp', [root], sel(0, overhead), true],
    ['Left goes up one level', 'ArrowLeft', [root, a, x], { kind: 'navigate', depth: 0 }, true],
    ['Left at depth 0 does nothing', 'ArrowLeft', [root, f], { kind: 'none' }, true],
    ['Right opens the first child', 'ArrowRight', [root, a], sel(1, x), true],
    ['Right on a file does nothing', 'ArrowRight', [root, f], { kind: 'none' }, true],
    ['no fetched items: the key is left alone', 'ArrowDown', [root, dir('/r/e')], { kind: 'none' }, false],
  ])('%s', (_name, key, path, action, handled) => {
    expect(columnKeyAction(key, path)).toEqual({ action, handled });
  });
});
