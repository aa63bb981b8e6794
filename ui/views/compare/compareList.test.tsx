import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { changeOf, mergeChildren, startCompare, withFolderEntries, type CompareSort, type CompareState } from '../../core/state/compare';
import type { ItemActions } from '../../core/state/itemActions';
import type { CompareEntry, FileNode } from '../../core/types';
import { fileNode } from '../../test/fakeBackend';
import { ListView } from '../list/ListView';

const kid = (name: string, size: number) => fileNode({ name, path: `/r/${name}`, size, file_type: 'Document' });
const folder = fileNode({ name: 'r', path: '/r', is_dir: true, size: 1600, file_type: 'Folder', children: [kid('same.txt', 900), kid('grew.txt', 500), kid('new.txt', 200)] });
const entries: CompareEntry[] = [
  { name: 'grew.txt', path: '/r/grew.txt', is_dir: false, old_size: 100, new_size: 500, delta: 400, status: 'grown' },
  { name: 'new.txt', path: '/r/new.txt', is_dir: false, old_size: 0, new_size: 200, delta: 200, status: 'new' },
  { name: 'old', path: '/r/old', is_dir: true, old_size: 9000, new_size: 0, delta: -9000, status: 'removed' },
];

const SUMMARY = { old: { file: 'o', root: '/r', taken_at: 1 }, new: { file: 'n', root: '/r', taken_at: 2 }, old_total: 9100, new_total: 700, total_delta: -8400 };

function renderCompared(sort: CompareSort = 'size', fetched = true) {
  const onCheckedChange = vi.fn();
  const onSelect = vi.fn();
  const onSort = vi.fn();
  const actions = { extensionKind: vi.fn(() => new Promise<string>(() => {})), openItem: vi.fn() } as unknown as ItemActions;
  // Each state comes with a new way to read children, as the workspace hands it down.
  const view = (state: CompareState) => (
    <ListView
      currentNode={folder}
      navigationPath={[folder]}
      checkedItems={[]}
      childrenOf={(n: FileNode) => (n.children ? mergeChildren(n.children, state.folders.get(n.path), state.sort) : n.children)}
      loadTrigger={0}
      onSelect={onSelect}
      onCheckedChange={onCheckedChange}
      onNavigateToDepth={vi.fn()}
      onTriggerTrash={vi.fn()}
      actions={actions}
      isSandboxed={false}
      compare={{ changeOf: (path) => changeOf(state, path), sort: state.sort, onSort }}
    />
  );
  const started = { ...startCompare(SUMMARY), sort };
  const { rerender } = render(view(fetched ? withFolderEntries(started, '/r', entries) : started));
  return { onCheckedChange, onSelect, onSort, actions, started, show: (state: CompareState) => rerender(view(state)) };
}

const row = (path: string) => screen.getAllByTestId('list-row').find((r) => r.dataset.path === path)!;

describe('the list while comparing', () => {
  it('shows each change beside the size, marks new items and lists removed ones greyed, below the rest', () => {
    renderCompared();
    expect(screen.getAllByTestId('list-row').map((r) => r.dataset.path)).toEqual(['/r/same.txt', '/r/grew.txt', '/r/new.txt', '/r/old']);
    expect(within(row('/r/grew.txt')).getByTestId('change').textContent).toBe('+400\u00a0B');
    expect(within(row('/r/same.txt')).getByTestId('change').textContent).toBe('');
    expect(within(row('/r/new.txt')).getByTestId('status-new')).toBeTruthy();
    const gone = row('/r/old');
    expect(gone.className).toContain('list-row--removed');
    expect(gone.getAttribute('aria-disabled')).toBe('true');
    expect(within(gone).getByTestId('change').textContent).toBe('\u22129\u00a0KB');
    // A removed folder does not unfold: there is nothing below it now.
    expect(within(gone).queryByTestId('list-disclosure')).toBeNull();
  });

  it('offers nothing to do with a removed item: no menu, no opening', () => {
    const t = renderCompared();
    const gone = row('/r/old');
    fireEvent.contextMenu(gone);
    expect(screen.queryByTestId('item-context-menu')).toBeNull();
    fireEvent.doubleClick(gone);
    expect(t.onSelect).not.toHaveBeenCalled();
    fireEvent.contextMenu(row('/r/grew.txt'));
    expect(screen.getByTestId('item-context-menu')).toBeTruthy();
  });

  it('sorts by growth from the change header, and back', () => {
    const t = renderCompared('growth');
    expect(screen.getAllByTestId('list-row').map((r) => r.dataset.path)).toEqual(['/r/grew.txt', '/r/new.txt', '/r/same.txt', '/r/old']);
    const toggle = screen.getByTestId('sort-by-growth');
    expect(toggle.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(toggle);
    expect(t.onSort).toHaveBeenCalledWith('size');
  });

  it('redraws the rows when the changes arrive after the folder is shown, and when the order changes', () => {
    const t = renderCompared('size', false);
    const paths = () => screen.getAllByTestId('list-row').map((r) => r.dataset.path);
    expect(paths()).toEqual(['/r/same.txt', '/r/grew.txt', '/r/new.txt']);
    const fetched = withFolderEntries(t.started, '/r', entries);
    t.show(fetched);
    expect(paths()).toEqual(['/r/same.txt', '/r/grew.txt', '/r/new.txt', '/r/old']);
    t.show({ ...fetched, sort: 'growth' });
    expect(paths()).toEqual(['/r/grew.txt', '/r/new.txt', '/r/same.txt', '/r/old']);
  });
});
