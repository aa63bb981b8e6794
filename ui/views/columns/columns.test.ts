import { describe, expect, it } from 'vitest';
import { fileNode } from '../../test/fakeBackend';
import { columnClick, columnsOf, columnWidth, draggedWidth } from './columns';

const entries = ['/r/a', '/r/b', '/r/c'].map((path) => fileNode({ path }));
const [a, b, c] = entries;

describe('column click', () => {
  it.each([
    ['plain click opens the item', b, 1, {}, [a], '/r/b', ['/r/b']],
    ['ctrl leaving two checked cuts the path back', b, 1, { ctrl: true }, [a], null, ['/r/a', '/r/b']],
    ['ctrl leaving one checked opens it', a, 0, { ctrl: true }, [a, b], '/r/b', ['/r/b']],
    ['shift with a selection is a multi click', c, 2, { shift: true }, [a], null, ['/r/a', '/r/b', '/r/c']],
    ['shift with nothing checked is a plain click', c, 2, { shift: true }, [], '/r/c', ['/r/c']],
  ])('%s', (_name, node, i, mods, checked, select, selection) => {
    const got = columnClick(node, i, mods, checked, entries);
    expect(got.select?.path ?? null).toBe(select);
    expect(got.selection.map((n) => n.path)).toEqual(selection);
  });
});

describe('columns and widths', () => {
  it('gives one column per folder of the path', () => {
    const root = fileNode({ path: '/r', is_dir: true });
    const sub = fileNode({ path: '/r/s', is_dir: true });
    expect(columnsOf([root, sub, fileNode({ path: '/r/s/f' })]).map((col) => col.depth)).toEqual([0, 1]);
  });
  it.each([
    [400, -200, 280],
    [300, 50, 350],
  ])('dragging from %j by %j gives %j', (start, dx, width) => expect(draggedWidth(start, dx)).toBe(width));
  it('keeps each folder its own width, never below the minimum', () => {
    const widths = new Map([
      ['/a', 400],
      ['/b', 100],
    ]);
    expect([columnWidth(widths, '/a'), columnWidth(widths, '/b'), columnWidth(widths, '/c')]).toEqual([400, 280, 280]);
  });
});
