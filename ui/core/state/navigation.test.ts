import { describe, expect, it } from 'vitest';
import { fileNode } from '../../test/fakeBackend';
import type { FileNode } from '../types';
import { columnKeyAction, currentFolder, pathTo, rootViewPaths, selectAllDepth, switchView, type ColumnKey } from './navigation';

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

describe('pathTo', () => {
  // /r: a/{sub/{deep}, x}, ab/{y}, b (unfetched); the disk root /: d/{e}.
  const deep = file('/r/a/sub/deep');
  const sub = dir('/r/a/sub', [deep]);
  const x = file('/r/a/x');
  const a = dir('/r/a', [sub, x]);
  const y = file('/r/ab/y');
  const ab = dir('/r/ab', [y]);
  const b = dir('/r/b', null);
  const overhead = fileNode({ path: '/[System Overhead]', name: '[System Overhead]' });
  const r = dir('/r', [a, ab, b, overhead]);
  const e = dir('/d/e');
  const d = dir('/d', [e]);
  const disk = dir('/', [d]);
  it.each<[string, FileNode[], FileNode, string[]]>([
    ['a child is appended', [r], a, ['/r', '/r/a']],
    ['a grandchild comes with its parent', [r], sub, ['/r', '/r/a', '/r/a/sub']],
    ['every folder on the way is put in', [r], deep, ['/r', '/r/a', '/r/a/sub', '/r/a/sub/deep']],
    ['from a deeper prefix', [r, a], deep, ['/r', '/r/a', '/r/a/sub', '/r/a/sub/deep']],
    ['a name that starts like a sibling takes its own parent', [r], y, ['/r', '/r/ab', '/r/ab/y']],
    ['under the disk root', [disk], e, ['/', '/d', '/d/e']],
    ['a way not fetched yet: appended directly', [r, b], file('/r/b/c/z'), ['/r', '/r/b', '/r/b/c/z']],
    ['an item outside the folder: appended directly', [r], overhead, ['/r', '/[System Overhead]']],
    ['an empty prefix', [], a, ['/r/a']],
  ])('%s', (_name, prefix, item, expected) => {
    const path = pathTo(prefix, item);
    expect(paths(path)).toEqual(expected);
    expect(path.at(-1)).toBe(item);
  });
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
