import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { ItemActions } from '../../core/state/itemActions';
import type { FileNode } from '../../core/types';
import { fileNode } from '../../test/fakeBackend';
import { ListView, ROW_HEIGHT } from './ListView';

const FOLDER = '/home/ada/many';
const files = Array.from({ length: 300 }, (_, i) => fileNode({ name: `f${i}.txt`, path: `${FOLDER}/f${i}.txt`, size: 300 - i, file_type: 'Document' }));
const folder = fileNode({ name: 'many', path: FOLDER, is_dir: true, size: 1, file_type: 'Folder', children: files });

function renderList(checkedItems: FileNode[] = []) {
  const actions = { extensionKind: vi.fn(() => new Promise<string>(() => {})) } as unknown as ItemActions;
  const props = {
    currentNode: folder,
    navigationPath: [folder],
    checkedItems,
    childrenOf: (n: FileNode) => n.children,
    loadTrigger: 0,
    onSelect: vi.fn(),
    onCheckedChange: vi.fn(),
    onNavigateToDepth: vi.fn(),
    onTriggerTrash: vi.fn(),
    actions,
    isSandboxed: false,
  };
  const view = render(<ListView {...props} />);
  return { ...view, rerenderWith: (checked: FileNode[]) => view.rerender(<ListView {...props} checkedItems={checked} />) };
}

const rows = () => screen.getAllByTestId('list-row');
const shownPaths = () => rows().map((r) => r.dataset.path);
function scrollToRow(index: number) {
  const body = screen.getByTestId('list-body');
  act(() => {
    body.scrollTop = index * ROW_HEIGHT;
    fireEvent.scroll(body);
  });
}

describe('ListView while scrolling', () => {
  it('reuses the rows that leave sight for those coming in, in order, each at its own place', async () => {
    renderList();
    // The margin beyond sight comes a frame after the first picture.
    const inSight = rows().length;
    await act(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    expect(rows().length).toBeGreaterThan(inSight);
    // Away from the top the margin is on both sides: every row that will ever be drawn exists from here on.
    scrollToRow(20);
    const before = rows();
    for (const top of [27, 60, 59, 200, 12, 299]) {
      scrollToRow(top);
      const now = rows();
      // No row is built while scrolling: the same elements show other items.
      expect(now.length).toBe(top === 299 ? 7 : before.length);
      expect(now.every((row) => before.includes(row))).toBe(true);
      const paths = shownPaths();
      const first = files.findIndex((f) => f.path === paths[0]);
      expect(paths).toEqual(files.slice(first, first + paths.length).map((f) => f.path));
      expect(first).toBeLessThanOrEqual(top);
      expect(first + paths.length).toBeGreaterThan(top);
      now.forEach((row, k) => {
        expect(row.style.top).toBe(`${(first + k) * ROW_HEIGHT}px`);
        expect(row.textContent).toContain(`f${first + k}.txt`);
      });
    }
  });

  it('shows the selection on whichever row now holds the selected item', () => {
    const { rerenderWith } = renderList();
    rerenderWith([files[3]]);
    const selected = () =>
      rows()
        .filter((r) => r.getAttribute('aria-selected') === 'true')
        .map((r) => r.dataset.path);
    expect(selected()).toEqual([files[3].path]);
    scrollToRow(120);
    expect(selected()).toEqual([]);
    rerenderWith([files[125]]);
    expect(selected()).toEqual([files[125].path]);
    scrollToRow(0);
    expect(selected()).toEqual([]);
    expect(
      rows()
        .find((r) => r.dataset.path === files[3].path)!
        .getAttribute('aria-selected'),
    ).toBe('false');
  });
});
