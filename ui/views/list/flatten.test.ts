import { describe, expect, it } from 'vitest';
import { fileNode } from '../../test/fakeBackend';
import type { FileNode } from '../../core/types';
import { extensionOf, flattenRows, kindText, reflattenRows, listKeyAction, unknownExtensions, type KindEntry } from './flatten';

const file = (path: string) => fileNode({ path, name: path.split('/').pop()! });
const dir = (path: string, children: FileNode[] | null) => fileNode({ path, name: path.split('/').pop()!, is_dir: true, children });

function folder() {
  const sub = dir('/r/sub', [file('/r/sub/x.pdf'), file('/r/sub/y.PDF')]);
  return { root: dir('/r', [sub, file('/r/a.txt'), file('/r/.bashrc'), dir('/r/lazy', null)]), sub };
}

describe('flattenRows', () => {
  it('lists unfolded folders depth first', () => {
    const { root } = folder();
    const rows = flattenRows(root, new Set(['/r/sub', '/r/lazy']));
    expect(rows.map((r) => [r.node.path, r.depth])).toEqual([
      ['/r/sub', 0],
      ['/r/sub/x.pdf', 1],
      ['/r/sub/y.PDF', 1],
      ['/r/a.txt', 0],
      ['/r/.bashrc', 0],
      ['/r/lazy', 0],
    ]);
    expect(flattenRows(dir('/e', null), new Set())).toEqual([]);
  });
});

describe('reflattenRows', () => {
  // a/ holds b/ (which holds c/ and a file) and a file; d/ is not fetched yet; e.txt at the top.
  const c = dir('/r/a/b/c', [file('/r/a/b/c/z.txt')]);
  const b = dir('/r/a/b', [c, file('/r/a/b/y.txt')]);
  const a = dir('/r/a', [b, file('/r/a/x.txt')]);
  const root = dir('/r', [a, dir('/r/d', null), file('/r/e.txt')]);
  it.each([
    ['unfold at the top', [], ['/r/a']],
    ['unfold one level down', ['/r/a'], ['/r/a', '/r/a/b']],
    ['unfold brings back what was unfolded inside', ['/r/a/b', '/r/a/b/c'], ['/r/a', '/r/a/b', '/r/a/b/c']],
    ['unfold under a folded folder', [], ['/r/a/b']],
    ['unfold a folder not fetched yet', ['/r/a'], ['/r/a', '/r/d']],
    ['fold with unfolded folders inside', ['/r/a', '/r/a/b', '/r/a/b/c'], ['/r/a/b', '/r/a/b/c']],
    ['fold the deepest', ['/r/a', '/r/a/b', '/r/a/b/c'], ['/r/a', '/r/a/b']],
    ['fold under a folded folder', ['/r/a/b'], []],
    ['two changes at once', ['/r/a'], ['/r/a/b', '/r/a/b/c']],
    ['a file path among the unfolded', ['/r/a'], ['/r/a', '/r/e.txt']],
    ['nothing changes', ['/r/a'], ['/r/a']],
  ])('%s', (_, before, after) => {
    const rows = flattenRows(root, new Set(before));
    const next = reflattenRows(rows, new Set(before), new Set(after), root);
    expect(next).toEqual(flattenRows(root, new Set(after)));
    // The rows before stay as they were: the view may still hold them.
    expect(rows).toEqual(flattenRows(root, new Set(before)));
  });
});

describe('kind texts', () => {
  const texts = { folder: 'Folder', file: 'File' };
  const cache = new Map<string, KindEntry>([
    ['pdf', 'PDF document'],
    ['txt', { pending: true }],
  ]);
  it.each([
    ['photo.JPG', 'jpg', 'JPG File'],
    ['archive.tar.gz', 'gz', 'GZ File'],
    ['.gitignore', 'gitignore', 'GITIGNORE File'],
    ['Makefile', '', 'File'],
    ['name.', '', 'File'],
    ['x.pdf', 'pdf', 'PDF document'],
    ['x.txt', 'txt', 'TXT File'],
  ])('%j: extension %j, kind %j', (name, ext, kind) => {
    expect(extensionOf(name)).toBe(ext);
    expect(kindText(file(`/r/${name}`), cache, texts)).toBe(kind);
  });
  it('asks for each unknown extension once', () => {
    const { root } = folder();
    const rows = flattenRows(root, new Set(['/r/sub']));
    expect(unknownExtensions(rows, new Map())).toEqual(['pdf', 'txt', 'bashrc']);
    expect(unknownExtensions(rows, new Map<string, KindEntry>([['pdf', { pending: true }]]))).toEqual(['txt', 'bashrc']);
  });
});

describe('listKeyAction', () => {
  const { root, sub } = folder();
  const rows = flattenRows(root, new Set(['/r/sub']));
  const [subRow, x, y, a, , lazy] = rows.map((r) => r.node);
  it.each<[string, string, FileNode[], Set<string>, number, unknown, boolean]>([
    ['Down with nothing checked selects the first row', 'ArrowDown', [], new Set(), 1, { kind: 'select', nodes: [subRow] }, true],
    ['Up with nothing checked selects the last row', 'ArrowUp', [], new Set(), 1, { kind: 'select', nodes: [lazy] }, true],
    ['Down on the last row changes nothing', 'ArrowDown', [lazy], new Set(), 1, { kind: 'none' }, true],
    ['Up on the first row changes nothing', 'ArrowUp', [subRow], new Set(), 1, { kind: 'none' }, true],
    ['Down moves past the last checked row', 'ArrowDown', [x, subRow], new Set(), 1, { kind: 'select', nodes: [y] }, true],
    ['Right unfolds a folded folder', 'ArrowRight', [lazy], new Set(), 1, { kind: 'expand', path: '/r/lazy' }, true],
    ['Right on an unfolded folder does nothing', 'ArrowRight', [sub], new Set(['/r/sub']), 1, { kind: 'none' }, false],
    ['Left folds an unfolded folder', 'ArrowLeft', [sub], new Set(['/r/sub']), 1, { kind: 'collapse', path: '/r/sub' }, true],
    ['Left on a nested row selects its parent', 'ArrowLeft', [y], new Set(['/r/sub']), 1, { kind: 'select', nodes: [subRow] }, true],
    ['Left on the first row goes up a level', 'ArrowLeft', [subRow], new Set(), 3, { kind: 'navigate', depth: 1 }, true],
    ['Left on another top row does nothing', 'ArrowLeft', [a], new Set(), 3, { kind: 'none' }, false],
    ['Enter toggles a folder', 'Enter', [sub], new Set(), 1, { kind: 'toggle', path: '/r/sub' }, true],
    ['Enter on a file does nothing', 'Enter', [a], new Set(), 1, { kind: 'none' }, false],
  ])('%s', (_name, key, checked, expanded, pathLength, action, handled) => {
    expect(listKeyAction(key, false, rows, checked, root, expanded, pathLength)).toEqual({ action, handled });
  });
  it('select-all takes only the direct children', () => {
    expect(listKeyAction('a', true, rows, [], root, new Set(), 1)).toEqual({ action: { kind: 'select', nodes: root.children }, handled: true });
  });
});
