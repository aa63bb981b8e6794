import { describe, expect, it, vi } from 'vitest';
import { fileNode } from '../../test/fakeBackend';
import type { invokeCommand } from '../bridge';
import type { ViewMode } from '../types';
import type { FileNode } from '../types';
import { rootViewPaths, type ViewPaths } from './navigation';
import { createTrashFlow, type TrashReply } from './trashFlow';
import { removeNodeByPath } from './treeEdit';

const file = (path: string, size: number, file_type = 'Document') => fileNode({ path, name: path.split('/').pop()!, size, file_type });
const dir = (path: string, children: FileNode[] | null, agg: Partial<FileNode>) => fileNode({ path, name: path.split('/').pop()!, is_dir: true, file_type: 'Folder', children, ...agg });

/** /h (home) with docs/{a.pdf 100, deep/{b.mp3 50, c.jpg 30}}, top.zip 200 and an unfetched folder. */
function tree() {
  const deep = dir('/h/docs/deep', [file('/h/docs/deep/b.mp3', 50, 'Audio'), file('/h/docs/deep/c.jpg', 30, 'Image')], {
    size: 80,
    type_sizes: { Audio: 50, Image: 30 },
    dir_count: 0,
    file_count: 2,
  });
  const docs = dir('/h/docs', [file('/h/docs/a.pdf', 100), deep], { size: 180, type_sizes: { Document: 100, Audio: 50, Image: 30 }, dir_count: 1, file_count: 3 });
  const lazy = dir('/h/lazy', null, { size: 10, type_sizes: { Code: 10 }, dir_count: 0, file_count: 1 });
  const root = dir('/h', [top(), docs, lazy], { size: 390, type_sizes: { Archive: 200, Document: 100, Audio: 50, Image: 30, Code: 10 }, dir_count: 3, file_count: 5 });
  return { root, docs, deep, lazy };
  function top() {
    return file('/h/top.zip', 200, 'Archive');
  }
}

describe('removeNodeByPath', () => {
  it('shrinks every ancestor and shares untouched subtrees', () => {
    const { root, docs, lazy } = tree();
    const next = removeNodeByPath(root, '/h/docs/deep/b.mp3')!;
    expect(next).not.toBe(root);
    expect(next).toMatchObject({ size: 340, dir_count: 3, file_count: 4 });
    expect(next.type_sizes).toMatchObject({ Archive: 200, Document: 100, Audio: 0, Image: 30, Code: 10 });
    const nextDocs = next.children!.find((c) => c.path === '/h/docs')!;
    expect(nextDocs).toMatchObject({ size: 130, file_count: 2, dir_count: 1 });
    expect(nextDocs.children!.find((c) => c.path === '/h/docs/deep')).toMatchObject({ size: 30, file_count: 1 });
    expect(next.children!.find((c) => c.path === '/h/lazy')).toBe(lazy);
    // The old tree is left as it was.
    expect(docs.size).toBe(180);
  });
  it.each([
    ['a path inside an unfetched folder is not found', '/h/lazy/x'],
    ['an unknown path', '/h/nope'],
    ['a sibling with a longer name', '/h/docs2'],
  ])('%s: the tree comes back unchanged', (_name, path) => {
    const { root } = tree();
    expect(removeNodeByPath(root, path)).toBe(root);
  });
  it('re-sorts the children by size after a removal', () => {
    const { root } = tree();
    const next = removeNodeByPath(root, '/h/docs/a.pdf')!;
    // docs fell to 80 bytes: still after top.zip, now before nothing smaller than itself
    expect(next.children!.map((c) => c.path)).toEqual(['/h/top.zip', '/h/docs', '/h/lazy']);
    const n2 = removeNodeByPath(next, '/h/top.zip')!;
    expect(n2.children!.map((c) => c.path)).toEqual(['/h/docs', '/h/lazy']);
    expect(n2.size).toBe(90);
  });
  it('walks children held apart from the tree and gives the copies their children', () => {
    const { root, docs } = tree();
    const held = new Map([[docs.path, docs.children]]);
    const bare = { ...root, children: root.children!.map((c) => (c.path === docs.path ? { ...c, children: null } : c)) };
    const childrenOf = (n: FileNode) => n.children ?? held.get(n.path) ?? null;
    const next = removeNodeByPath(bare, '/h/docs/a.pdf', childrenOf)!;
    expect(next.size).toBe(290);
    expect(next.children!.find((c) => c.path === '/h/docs')!.children!.map((c) => c.path)).toEqual(['/h/docs/deep']);
  });
  it('counts an unknown category as Other', () => {
    const root = dir('/r', [dir('/r/d', [], { size: 5, type_sizes: { Weird: 5 } }), file('/r/x', 1)], { size: 6 });
    expect(removeNodeByPath(root, '/r/x')!.type_sizes).toMatchObject({ Other: 5, Document: 0 });
  });
});

describe('removeNodeByPath in a folder beyond the cap of 500 entries', () => {
  /**
   * 1,200 files and a folder of three: the back end sends the largest 500, then "[Other]" for the bytes of
   * the rest (none when they hold no bytes), and counts all 1,204 files.
   */
  function many(path: string, withOther: boolean) {
    const keep = dir(
      `${path}/keep`,
      [0, 1, 2].map((i) => file(`${path}/keep/k${i}`, 40_000)),
      { size: 120_000, type_sizes: { Document: 120_000 }, dir_count: 0, file_count: 3 },
    );
    const kept = [keep, file(`${path}/big.bin`, 50_000), ...Array.from({ length: 498 }, (_, i) => file(`${path}/f${i}`, 10))];
    const children = withOther ? [...kept, file(`${path}/[Other]`, 7_020, 'Other')] : kept;
    const size = children.reduce((n, c) => n + c.size, 0);
    return dir(path, children, { size, type_sizes: { Document: size }, dir_count: 1, file_count: 1204 });
  }
  const removals = [
    ['a kept file', 'big.bin', 1, 0],
    ['a kept folder', 'keep', 3, 1],
  ] as const;
  const cases = [true, false].flatMap((atRoot) => [true, false].flatMap((withOther) => removals.map(([what, name, files, dirs]) => ({ atRoot, withOther, what, name, files, dirs }))));
  it.each(cases)('root $atRoot, "[Other]" $withOther, removing $what: counts drop by exactly what moved', ({ atRoot, withOther, name, files, dirs }) => {
    const folder = many(atRoot ? '/r' : '/r/many', withOther);
    const root = atRoot ? folder : dir('/r', [folder, file('/r/beside.txt', 5)], { size: folder.size + 5, dir_count: 2, file_count: 1205 });
    const next = removeNodeByPath(root, `${folder.path}/${name}`)!;
    const after = atRoot ? next : next.children!.find((c) => c.path === folder.path)!;
    expect(after).toMatchObject({ file_count: 1204 - files, dir_count: 1 - dirs });
    expect(next).toMatchObject({ file_count: root.file_count! - files, dir_count: root.dir_count! - dirs });
    // A second removal keeps counting the entries that were never sent.
    const again = removeNodeByPath(next, `${folder.path}/f0`)!;
    expect(again.file_count).toBe(root.file_count! - files - 1);
  });
});

function harness(reply: () => Promise<TrashReply>, over: { skip?: boolean; checked?: (t: ReturnType<typeof tree>) => FileNode[]; path?: (t: ReturnType<typeof tree>) => FileNode[] } = {}) {
  const t = tree();
  const state = {
    root: t.root as FileNode | undefined,
    path: over.path?.(t) ?? [t.root, t.docs, t.deep],
    checked: over.checked?.(t) ?? [t.deep],
    viewPaths: { ...rootViewPaths(t.root), column: [t.root, t.docs, t.deep] } as ViewPaths,
    mode: 'column' as ViewMode,
    dialogs: [] as string[],
    tracked: [] as string[],
  };
  const invoke = vi.fn((_cmd: string, _args: unknown) => reply());
  const flow = createTrashFlow(
    {
      checked: () => state.checked,
      root: () => state.root,
      path: () => state.path,
      viewPaths: () => state.viewPaths,
      viewMode: () => state.mode,
      homePath: () => '/h',
      skipSternWarning: () => over.skip ?? false,
      setScanResult: (r) => (state.root = r),
      setNavigationPath: (p) => (state.path = p),
      setCheckedItems: (c) => (state.checked = c),
      setViewPaths: (v) => (state.viewPaths = v),
      openDialog: (id) => state.dialogs.push(id),
      closeDialog: (id) => (state.dialogs = state.dialogs.filter((d) => d !== id)),
      trackDeletion: (n) => state.tracked.push(n.path),
    },
    { invoke: invoke as unknown as typeof invokeCommand },
  );
  return { t, state, flow, invoke };
}

const pathsOf = (nodes: readonly FileNode[]) => nodes.map((n) => n.path);

describe('trash flow', () => {
  it('confirms, moves only the top items, and updates tree, path, selection and remembered paths at once', async () => {
    const h = harness(async () => null, { checked: (t) => [t.deep, t.deep.children![0]] });
    h.flow.triggerTrash();
    expect(h.state.dialogs).toEqual(['trash']);
    expect(h.flow.pendingItems()).toHaveLength(2);
    h.flow.confirmTrash();
    await vi.waitFor(() => expect(h.invoke).toHaveBeenCalled());
    expect(h.invoke).toHaveBeenCalledWith('trash_items', { paths: ['/h/docs/deep'] });
    await vi.waitFor(() => expect(h.state.root!.size).toBe(310));
    expect(pathsOf(h.state.path)).toEqual(['/h', '/h/docs']);
    expect(pathsOf(h.state.checked)).toEqual(['/h/docs']);
    expect(h.state.path[0]).toBe(h.state.root);
    expect(pathsOf(h.state.viewPaths.column)).toEqual(['/h', '/h/docs']);
    expect(h.state.tracked).toEqual(['/h/docs/deep']);
    expect(h.state.dialogs).toEqual([]);
  });

  it.each([
    ['the home folder', (t: ReturnType<typeof tree>) => [t.root]],
    ['an [Other] aggregate among others', (t: ReturnType<typeof tree>) => [t.docs, fileNode({ path: '/h/[Other]' })]],
  ])('opens the blocked dialog for %s', (_name, checked) => {
    const h = harness(async () => null, { checked });
    h.flow.triggerTrash();
    expect(h.state.dialogs).toEqual(['blocked']);
  });

  it.each([
    [false, ['sternWarning'], 0],
    [true, [], 1],
  ])('a home settings folder with skip=%j: dialogs %j, moves %j', async (skip, dialogs, calls) => {
    const cfg = dir('/h/.config', [], { size: 0 });
    const h = harness(async () => null, { skip, checked: () => [cfg] });
    h.flow.triggerTrash();
    h.flow.confirmTrash();
    expect(h.state.dialogs).toEqual(dialogs);
    await Promise.resolve();
    expect(h.invoke).toHaveBeenCalledTimes(calls);
  });

  it('after a failure nothing changes', async () => {
    const h = harness(() => Promise.reject(new Error('Failed to move to Trash: nope')));
    const before = h.state.root;
    vi.spyOn(console, 'error').mockImplementation(() => {});
    h.flow.triggerTrash();
    await h.flow.executeActualTrash();
    expect(h.state.root).toBe(before);
    expect(pathsOf(h.state.checked)).toEqual(['/h/docs/deep']);
  });

  it('a move that stops part-way removes exactly what moved', async () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    const h = harness(async () => ({ moved: ['/h/top.zip'], error: 'Failed to move to Trash: busy' }), { checked: (t) => [t.root.children![0], t.docs], path: (t) => [t.root] });
    h.flow.triggerTrash();
    await h.flow.executeActualTrash();
    expect(pathsOf(h.state.root!.children!)).toEqual(['/h/docs', '/h/lazy']);
    expect(h.state.root!.size).toBe(190);
    expect(h.state.tracked).toEqual(['/h/top.zip']);
    expect(String(err.mock.calls[0][1])).toContain('busy');
  });

  it('trashPaths passes a part-way failure on after applying what moved', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const h = harness(async () => ({ moved: ['/h/docs/a.pdf'], error: 'Failed to move to Trash: busy' }));
    await expect(h.flow.trashPaths(['/h/docs/a.pdf', '/h/top.zip'])).rejects.toThrow('busy');
    expect(h.state.root!.size).toBe(290);
    expect(h.state.tracked).toEqual([]);
  });
});

describe('names that read the same', () => {
  // /t holds "a\xfe" (5 bytes) and "a\xff" (2 bytes), both shown as "a\uFFFD", and folders "d\xfe"/"d\xff".
  const b64 = (latin1: string) => btoa(latin1);
  const twin = (byte: string, size: number) => fileNode({ path: '/t/a\uFFFD', name: 'a\uFFFD', size, pathBytes: b64(`/t/a${byte}`) });
  const folder = (byte: string, size: number) =>
    dir('/t/d\uFFFD', [fileNode({ path: '/t/d\uFFFD/x', name: 'x', size, pathBytes: b64(`/t/d${byte}/x`) })], {
      size,
      type_sizes: { Other: size },
      dir_count: 0,
      file_count: 1,
      pathBytes: b64(`/t/d${byte}`),
    });
  function setup(checked: (kids: FileNode[]) => FileNode[], reply: TrashReply = null) {
    const kids = [folder('\xfe', 40), folder('\xff', 30), twin('\xfe', 5), twin('\xff', 2)];
    const root = dir('/t', kids, { size: 77, type_sizes: { Other: 77 }, dir_count: 2, file_count: 4 });
    const state = { root: root as FileNode | undefined, path: [root, kids[1]], checked: checked(kids), tracked: [] as FileNode[] };
    const invoke = vi.fn(async (_cmd: string, _args: unknown) => reply);
    const flow = createTrashFlow(
      {
        checked: () => state.checked,
        root: () => state.root,
        path: () => state.path,
        viewPaths: () => rootViewPaths(root),
        viewMode: () => 'column',
        homePath: () => '/home/u',
        skipSternWarning: () => true,
        setScanResult: (r) => (state.root = r),
        setNavigationPath: (p) => (state.path = p),
        setCheckedItems: (c) => (state.checked = c),
        setViewPaths: () => {},
        openDialog: () => {},
        closeDialog: () => {},
        trackDeletion: (n) => state.tracked.push(n),
      },
      { invoke: invoke as unknown as typeof invokeCommand },
    );
    return { state, invoke, flow, kids };
  }
  const shown = (root: FileNode | undefined) => root!.children!.map((c) => [c.name, c.size, c.pathBytes]);

  it('the chosen one goes by its bytes and the other stays, in the tree and on the path', async () => {
    const t = setup((kids) => [kids[2]]);
    t.flow.triggerTrash();
    await t.flow.executeActualTrash();
    expect(t.invoke).toHaveBeenCalledWith('trash_items', { paths: ['/t/a\uFFFD'], pathsBytes: [b64('/t/a\xfe')] });
    expect(shown(t.state.root)).toEqual([
      ['d\uFFFD', 40, b64('/t/d\xfe')],
      ['d\uFFFD', 30, b64('/t/d\xff')],
      ['a\uFFFD', 2, b64('/t/a\xff')],
    ]);
    expect(t.state.root!.size).toBe(72);
    expect(t.state.tracked).toEqual([t.kids[2]]);
    // The path went through the second of two folders that read the same: that one is found again.
    expect(t.state.path.map((n) => n.pathBytes)).toEqual([undefined, b64('/t/d\xff')]);
  });

  it('both chosen: both go, neither taken for the other nor for something inside it', async () => {
    const t = setup((kids) => [kids[0], kids[1], kids[0].children![0], kids[2], kids[3]]);
    t.flow.triggerTrash();
    await t.flow.executeActualTrash();
    const [, args] = t.invoke.mock.calls[0] as [string, { paths: string[]; pathsBytes: string[] }];
    expect(args.pathsBytes.slice().sort()).toEqual([b64('/t/a\xfe'), b64('/t/a\xff'), b64('/t/d\xfe'), b64('/t/d\xff')].sort());
    expect(t.state.root!.children).toEqual([]);
  });

  it('a move that stops part-way removes only the twin that moved', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const t = setup(() => [], { moved: ['/t/a\uFFFD'], error: 'Failed to move to Trash: busy' });
    await expect(t.flow.trashPaths(['/t/a\uFFFD', '/t/d\uFFFD'], [b64('/t/a\xff'), b64('/t/d\xfe')])).rejects.toThrow('busy');
    expect(shown(t.state.root)).toEqual([
      ['d\uFFFD', 40, b64('/t/d\xfe')],
      ['d\uFFFD', 30, b64('/t/d\xff')],
      ['a\uFFFD', 5, b64('/t/a\xfe')],
    ]);
  });
});
