import { describe, expect, it } from 'vitest';
import { fileNode } from '../../test/fakeBackend';
import type { FileNode } from '../../core/types';
import { extensionOf, flattenRows, kindText, listKeyAction, unknownExtensions, type KindEntry } from './flatten';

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
      ['/r/sub', 0], ['/r/sub/x.pdf', 1], ['/r/sub/y.PDF', 1], ['/r/a.txt', 0], ['/r/.bashrc', 0], ['/r/lazy', 0],
    ]);
    expect(flattenRows(dir('/e', null), new Set())).toEqual([]);
  });
});

describe('kind texts', () => {
  const texts = { folder: 'Folder', file: 'File' };
  const cache = new Map<string, KindEntry>([['pdf', 'PDF document'], ['txt', { pending: true }]]);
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
