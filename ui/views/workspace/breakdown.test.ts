import { describe, expect, it } from 'vitest';
import { fileNode } from '../../test/fakeBackend';
import { selectionTotal, storageBreakdown } from './breakdown';
import { placeMenu } from './menuPlacement';

describe('storageBreakdown', () => {
  it('counts a folder and its own file once, largest type first', () => {
    const pdf = fileNode({ path: '/r/d/x.pdf', size: 30, file_type: 'Document' });
    const folder = fileNode({ path: '/r/d', is_dir: true, size: 130, type_sizes: { Document: 30, Video: 100 }, children: [pdf] });
    const checked = [folder, pdf];
    expect(selectionTotal(checked)).toBe(130);
    const { rows, total } = storageBreakdown([folder]);
    expect(total).toBe(130);
    expect(rows.map((r) => r.type)).toEqual(['Video', 'Document']);
  });
  it.each([
    [
      'an unknown type goes to Other',
      [fileNode({ is_dir: true, type_sizes: { Weird: 5, Code: 5 } })],
      [
        ['Code', 5],
        ['Other', 5],
      ],
    ],
    [
      'a folder without type_sizes walks its loaded files',
      [fileNode({ is_dir: true, children: [fileNode({ size: 7, file_type: 'Image' }), fileNode({ is_dir: true, children: null })] })],
      [['Image', 7]],
    ],
    ['empty files give no rows', [fileNode({ size: 0 })], []],
  ])('%s', (_name, items, expected) => {
    expect(storageBreakdown(items).rows.map((r) => [r.type, r.bytes])).toEqual(expected);
  });
  it('keeps fractional percentages for titles', () => {
    const { rows } = storageBreakdown([fileNode({ size: 996, file_type: 'Video' }), fileNode({ path: '/y', size: 4, file_type: 'Code' })]);
    expect(rows.map((r) => r.percent.toFixed(1))).toEqual(['99.6', '0.4']);
    expect(rows.map((r) => Math.round(r.percent))).toEqual([100, 0]);
  });
});

describe('placeMenu', () => {
  const viewport = { width: 1000, height: 700 };
  it.each([
    [100, 100, 100, 100],
    [990, 690, 1000 - 12 - 190, 700 - 12 - 175],
    [2, 3, 12, 12],
  ])('pointer at %j,%j opens at %j,%j', (x, y, ex, ey) => expect(placeMenu(x, y, viewport)).toEqual({ x: ex, y: ey }));
});
