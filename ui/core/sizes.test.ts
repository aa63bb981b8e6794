import { beforeEach, describe, expect, it } from 'vitest';
import { PREF_KEYS } from './preferences';
import { childrenInMeasure, getSizeMeasure, inMeasure, isSparse, listInMeasure, original, readSizeMeasure, setSizeMeasure, sizeIn, subscribeSizeMeasure } from './sizes';
import type { FileNode } from './types';

const node = (name: string, size: number, disk: number, extra: Partial<FileNode> = {}): FileNode => ({
  name,
  path: `/r/${name}`,
  is_dir: false,
  size,
  children: null,
  file_type: 'Other',
  created: null,
  modified: null,
  type_sizes: null,
  dir_count: null,
  file_count: null,
  disk_size: disk,
  ...extra,
});

describe('size measure', () => {
  beforeEach(() => localStorage.clear());

  it('reads "disk" only when stored exactly, and tells listeners of a change once', () => {
    expect(readSizeMeasure()).toBe('logical');
    localStorage.setItem(PREF_KEYS.sizeMeasure, 'DISK');
    expect(readSizeMeasure()).toBe('logical');
    const seen: string[] = [];
    const off = subscribeSizeMeasure(() => seen.push(getSizeMeasure()));
    setSizeMeasure('disk');
    setSizeMeasure('disk');
    setSizeMeasure('logical');
    off();
    setSizeMeasure('disk');
    expect(seen).toEqual(['disk', 'logical']);
    expect(localStorage.getItem(PREF_KEYS.sizeMeasure)).toBe('disk');
    setSizeMeasure('logical');
  });

  it('shows disk figures largest first with [Other] kept last, and finds the original again', () => {
    const other = { ...node('[Other]', 5, 9000) };
    const kids = [node('sparse.img', 1000, 0), node('solid.bin', 10, 4096), other];
    const dir = node('d', 1015, 13096, { is_dir: true, children: kids, type_sizes: { Other: 1015 }, disk_type_sizes: { Other: 13096 } });
    const shown = inMeasure(dir, 'disk');
    expect(shown.size).toBe(13096);
    expect(shown.type_sizes).toEqual({ Other: 13096 });
    expect(shown.children!.map((c) => c.name)).toEqual(['solid.bin', 'sparse.img', '[Other]']);
    expect(inMeasure(dir, 'disk')).toBe(shown);
    expect(original(shown.children![0])).toBe(kids[1]);
    expect(inMeasure(shown, 'logical')).toBe(dir);
    expect(sizeIn(shown, 'logical')).toBe(1015);
    expect(listInMeasure(kids, 'logical')).toEqual(kids);
  });

  it('reads children through the loader with the original node', () => {
    const loaded = [node('a', 1, 4096), node('b', 2, 0)];
    const dir = node('d', 3, 4096, { is_dir: true });
    const read = (n: FileNode) => (n === dir ? loaded : null);
    const inDisk = childrenInMeasure(read, 'disk');
    expect(inDisk(inMeasure(dir, 'disk'))!.map((c) => c.name)).toEqual(['a', 'b']);
    expect(childrenInMeasure(read, 'logical')).toBe(read);
  });

  it('calls a file sparse when its blocks are well below its length', () => {
    expect(isSparse(node('holes', 10_000_000, 4096))).toBe(true);
    expect(isSparse(node('solid', 10_000_000, 10_002_432))).toBe(false);
    expect(isSparse(node('tiny', 100, 0))).toBe(false);
    expect(isSparse(node('old', 10_000_000, 0, { disk_size: undefined }))).toBe(false);
  });
});
