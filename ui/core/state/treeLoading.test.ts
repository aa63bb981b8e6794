import { describe, expect, it, vi } from 'vitest';
import { deferred, fileNode, scanTree, type Deferred } from '../../test/fakeBackend';
import type { FileNode } from '../types';
import { createTreeLoader } from './treeLoading';

function setup() {
  const requests = new Map<string, Deferred<FileNode[]>>();
  const fetch = vi.fn((path: string) => {
    const d = deferred<FileNode[]>();
    requests.set(path, d);
    return d.promise;
  });
  const loader = createTreeLoader(fetch);
  const notified = vi.fn();
  loader.subscribe(notified);
  return { loader, fetch, requests, notified };
}

const dir = (path: string) => fileNode({ name: path.split('/').pop()!, path, is_dir: true, file_type: 'Folder' });

describe('tree loading', () => {
  it('keeps two folders whose names read the same apart, each fetched by its bytes', async () => {
    const fe = { ...dir('/h/d\uFFFD'), pathBytes: btoa('/h/d\xfe') };
    const ff = { ...dir('/h/d\uFFFD'), pathBytes: btoa('/h/d\xff') };
    const plain = dir('/h/plain');
    const fetch = vi.fn(async (path: string, pathBytes?: string) => [fileNode({ path: `${path}/x`, size: pathBytes === ff.pathBytes ? 2 : 1 })]);
    const loader = createTreeLoader(fetch);
    await loader.loadDirectory(fe);
    await loader.loadDirectory(ff);
    await loader.loadDirectory(plain);
    expect(fetch.mock.calls).toEqual([['/h/d\uFFFD', fe.pathBytes], ['/h/d\uFFFD', ff.pathBytes], ['/h/plain']]);
    expect([fe, ff, plain].map((n) => loader.childrenOf(n)![0].size)).toEqual([1, 2, 1]);
  });

  it('fetches a folder once, keeps the children beside the tree and leaves the node untouched', async () => {
    const t = setup();
    const docs = dir('/h/docs');
    const frozen = Object.freeze({ ...docs });
    const first = t.loader.loadDirectory(frozen);
    const second = t.loader.loadDirectory(frozen);
    expect(t.fetch).toHaveBeenCalledTimes(1);
    expect(t.loader.childrenOf(frozen)).toBeNull();
    const kids = [fileNode({ path: '/h/docs/a' })];
    t.requests.get('/h/docs')!.resolve(kids);
    expect(await first).toBe(kids);
    expect(await second).toBe(kids);
    expect(frozen.children).toBeNull();
    expect(t.loader.childrenOf(frozen)).toBe(kids);
    // Another node object for the same folder (a copy in some view) sees them too.
    expect(t.loader.childrenOf(dir('/h/docs'))).toBe(kids);
    expect(t.loader.version()).toBe(1);
    expect(t.notified).toHaveBeenCalledTimes(1);
    expect(await t.loader.loadDirectory(frozen)).toBe(kids);
    expect(t.fetch).toHaveBeenCalledTimes(1);
  });

  it('given a frame to notify in, tells its watchers once per frame however many answers came', async () => {
    const frames: (() => void)[] = [];
    const fetch = vi.fn(async (path: string) => [fileNode({ path: `${path}/x` })]);
    const loader = createTreeLoader(fetch, (run) => frames.push(run));
    const notified = vi.fn();
    loader.subscribe(notified);
    await Promise.all(['/h/a', '/h/b', '/h/c'].map((p) => loader.loadDirectory(dir(p))));
    expect(loader.version()).toBe(3);
    expect(notified).not.toHaveBeenCalled();
    expect(frames).toHaveLength(1);
    frames.splice(0).forEach((run) => run());
    expect(notified).toHaveBeenCalledTimes(1);
    await loader.loadDirectory(dir('/h/d'));
    frames.splice(0).forEach((run) => run());
    expect(notified).toHaveBeenCalledTimes(2);
  });

  it('asks again after a failure', async () => {
    const t = setup();
    const docs = dir('/h/docs');
    const failed = t.loader.loadDirectory(docs);
    t.requests.get('/h/docs')!.reject(new Error('gone'));
    await expect(failed).rejects.toThrow('gone');
    expect(t.loader.version()).toBe(0);
    void t.loader.loadDirectory(docs);
    expect(t.fetch).toHaveBeenCalledTimes(2);
  });

  it('prefetches one level: only unfetched subfolders, failures dropped', async () => {
    const t = setup();
    const root = scanTree('/h');
    const loaded = fileNode({ path: '/h/done', is_dir: true, children: [] });
    const withKids = { ...root, children: [...root.children!, loaded, dir('/h/broken')] };
    t.loader.eagerLoadChildrenOf(withKids);
    expect(t.fetch.mock.calls.map(([p]) => p)).toEqual(['/h/docs', '/h/broken']);
    t.requests.get('/h/broken')!.reject(new Error('denied'));
    t.requests.get('/h/docs')!.resolve([dir('/h/docs/deep')]);
    await vi.waitFor(() => expect(t.loader.version()).toBe(1));
    // Nothing below the first level is fetched.
    expect(t.fetch).toHaveBeenCalledTimes(2);
    // A folder whose children were fetched is prefetched from, too.
    t.loader.eagerLoadChildrenOf(root.children![0]);
    expect(t.fetch).toHaveBeenLastCalledWith('/h/docs/deep');
  });

  it('a reset forgets fetched levels, and an answer arriving after it lands nowhere', async () => {
    const t = setup();
    const docs = dir('/h/docs');
    const old = t.loader.loadDirectory(docs);
    t.loader.reset();
    t.requests.get('/h/docs')!.resolve([fileNode({ path: '/h/docs/stale' })]);
    await old;
    expect(t.loader.childrenOf(docs)).toBeNull();
    expect(t.notified).not.toHaveBeenCalled();
    void t.loader.loadDirectory(docs);
    expect(t.fetch).toHaveBeenCalledTimes(2);
  });
});
