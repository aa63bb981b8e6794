import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { App } from '../App';
import { useAppState, type AppState } from '../../core/AppState';
import { setSizeMeasure } from '../../core/sizes';
import type { FileNode } from '../../core/types';
import { fileNode, installBackend, type Handlers } from '../../test/fakeBackend';

let state: AppState;
function Probe() {
  state = useAppState();
  return null;
}

const HOME = '/home/ada';
/** home: docs/{a.pdf 100, b.txt 50}, c.zip 20, .hidden 5; docs' children come from the back end. */
function tree(): FileNode {
  const docs = fileNode({ name: 'docs', path: `${HOME}/docs`, is_dir: true, size: 150, file_type: 'Folder', type_sizes: { Document: 150 }, dir_count: 0, file_count: 2 });
  return fileNode({
    name: 'ada',
    path: HOME,
    is_dir: true,
    size: 175,
    file_type: 'Folder',
    type_sizes: { Document: 150, Archive: 20, Other: 5 },
    dir_count: 1,
    file_count: 4,
    children: [docs, fileNode({ name: 'c.zip', path: `${HOME}/c.zip`, size: 20, file_type: 'Archive' }), fileNode({ name: '.hidden', path: `${HOME}/.hidden`, size: 5 })],
  });
}
const docsChildren = () => [
  fileNode({ name: 'a.pdf', path: `${HOME}/docs/a.pdf`, size: 100, file_type: 'Document' }),
  fileNode({ name: 'b.txt', path: `${HOME}/docs/b.txt`, size: 50, file_type: 'Document' }),
];

async function showResults(handlers: Handlers = {}) {
  const backend = installBackend({ start_scan: () => ({ tree: tree(), blocked_time_ms: 0 }), get_directory_children: () => docsChildren(), ...handlers });
  render(
    <App>
      <Probe />
    </App>,
  );
  vi.spyOn(console, 'error').mockImplementation(() => {});
  fireEvent.click(screen.getByTestId('scan-home'));
  await screen.findByTestId('results-screen', undefined, { timeout: 3000 });
  return backend;
}

const entry = (path: string) => screen.getAllByTestId('column-entry').find((e) => e.dataset.path === path)!;
const paths = (nodes: FileNode[]) => nodes.map((n) => n.path);

// Whole-app renders: generous time on a loaded machine.
describe('results workspace', { timeout: 30000 }, () => {
  it('walks the columns with clicks and keys, and tells the menu what is selected', async () => {
    const backend = await showResults();
    expect(backend.callsOf('update_menu_state').at(-1)).toMatchObject({ hasSelection: false, hasSingleSelection: false, enabled: { open: false, move_to_trash: false } });
    fireEvent.click(entry(`${HOME}/docs`));
    await waitFor(() => expect(screen.getAllByTestId('column')).toHaveLength(2));
    expect(paths(state.checkedItems)).toEqual([`${HOME}/docs`]);
    expect(backend.callsOf('update_menu_state').at(-1)).toMatchObject({ hasSelection: true, hasSingleSelection: true, enabled: { open: true, move_to_trash: true } });
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    await waitFor(() => expect(paths(state.navigationPath)).toEqual([HOME, `${HOME}/docs`, `${HOME}/docs/a.pdf`]));
    fireEvent.keyDown(window, { key: 'ArrowDown' });
    await waitFor(() => expect(paths(state.checkedItems)).toEqual([`${HOME}/docs/b.txt`]));
    fireEvent.click(entry(`${HOME}/docs/a.pdf`), { ctrlKey: true });
    // Two checked: the path is cut back to the clicked column.
    await waitFor(() => expect(paths(state.checkedItems)).toEqual([`${HOME}/docs/b.txt`, `${HOME}/docs/a.pdf`]));
    expect(paths(state.navigationPath)).toEqual([HOME, `${HOME}/docs`]);
    expect(screen.getByTestId('details-sidebar').textContent).toContain('Selected Items');
    expect(screen.getByTestId('sidebar-action').textContent).toBe('Move 2 Items to Trash');
  });

  it('switches every figure to space on disk without a rescan, and the sidebar shows both and the marks', async () => {
    const disk = (n: FileNode, d: number, extra: Partial<FileNode> = {}) => ({ ...n, disk_size: d, ...extra });
    const home = tree();
    const [docs, zip, hidden] = home.children!;
    const withDisk: FileNode = {
      ...disk(home, 4096 + 8192),
      disk_type_sizes: { Document: 4096, Archive: 8192 },
      children: [disk(docs, 4096, { disk_type_sizes: { Document: 4096 } }), disk(zip, 8192, { hard_linked: true }), disk(hidden, 0, { kind: 'unreadable' })],
    };
    const backend = await showResults({ start_scan: () => ({ tree: withDisk, blocked_time_ms: 0 }) });
    const order = () => screen.getAllByTestId('column-entry').map((e) => e.dataset.path);
    expect(order()).toEqual([`${HOME}/docs`, `${HOME}/c.zip`, `${HOME}/.hidden`]);
    expect(screen.getByTestId('scan-summary').textContent).toContain('175\u00a0B');
    fireEvent.click(entry(`${HOME}/c.zip`));
    await waitFor(() => expect(screen.getByTestId('sidebar-sizes').textContent).toContain('8.19\u00a0KB'));
    expect(screen.getByTestId('sidebar-size').textContent).toBe('20\u00a0B');
    expect(screen.getByTestId('sidebar-marks').textContent).toContain('Hard-linked');
    act(() => setSizeMeasure('disk'));
    try {
      expect(order()).toEqual([`${HOME}/c.zip`, `${HOME}/docs`, `${HOME}/.hidden`]);
      expect(screen.getByTestId('scan-summary').textContent).toContain('12.29\u00a0KB');
      expect(screen.getByTestId('sidebar-size').textContent).toBe('8.19\u00a0KB');
      expect(screen.getByTestId('sidebar-sizes').textContent).toContain('20\u00a0B');
      fireEvent.click(entry(`${HOME}/.hidden`));
      await waitFor(() => expect(screen.getByTestId('sidebar-marks').textContent).toBe('could not be read'));
      expect(backend.callsOf('start_scan')).toHaveLength(1);
    } finally {
      act(() => setSizeMeasure('logical'));
    }
  });

  it('keeps each view its path and starts the list at the root', async () => {
    await showResults();
    fireEvent.click(entry(`${HOME}/docs`));
    await waitFor(() => expect(state.navigationPath).toHaveLength(2));
    fireEvent.click(screen.getByTestId('view-list'));
    expect(paths(state.navigationPath)).toEqual([HOME]);
    expect(screen.getAllByTestId('list-row').map((r) => r.dataset.path)).toEqual([`${HOME}/docs`, `${HOME}/c.zip`, `${HOME}/.hidden`]);
    fireEvent.click(screen.getByTestId('view-treemap'));
    expect(screen.getByTestId('treemap-view')).toBeTruthy();
    expect(screen.queryByTestId('sidebar-action')).toBeNull();
    fireEvent.click(screen.getByTestId('view-column'));
    expect(paths(state.navigationPath)).toEqual([HOME, `${HOME}/docs`]);
    expect(localStorage.getItem('kelvara-view-mode')).toBe('column');
  });

  it('unfolds list rows, asks each extension once, and leaves a failed folder unfolded and empty', async () => {
    let fail = true;
    const backend = await showResults({
      get_directory_children: () => (fail ? Promise.reject('Directory not found or scan not initialized') : docsChildren()),
    });
    fireEvent.click(screen.getByTestId('view-list'));
    fireEvent.click(within(screen.getAllByTestId('list-row')[0]).getByTestId('list-disclosure'));
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to load directory children in list view:', expect.anything()));
    expect(screen.getAllByTestId('list-row')).toHaveLength(3);
    expect(screen.getAllByTestId('list-row')[0].getAttribute('aria-expanded')).toBe('true');
    fail = false;
    fireEvent.click(within(screen.getAllByTestId('list-row')[0]).getByTestId('list-disclosure'));
    fireEvent.click(within(screen.getAllByTestId('list-row')[0]).getByTestId('list-disclosure'));
    await waitFor(() => expect(screen.getAllByTestId('list-row')).toHaveLength(5));
    await waitFor(() => expect(screen.getAllByTestId('list-row')[1].textContent).toContain('PDF document'));
    // The kind cache lives for the whole run, so earlier lists may have asked already: never twice, though.
    const asked = backend.callsOf('get_extension_kind').map((a) => a.ext);
    expect(asked).toEqual(expect.arrayContaining(['pdf', 'txt']));
    expect(new Set(asked).size).toBe(asked.length);
    expect(screen.getAllByTestId('list-row')[4].className).toContain('list-row--hidden');
  });

  it('copies a path from the context menu, which stays inside the window', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await showResults();
    fireEvent.contextMenu(entry(`${HOME}/c.zip`), { clientX: window.innerWidth - 2, clientY: window.innerHeight - 2 });
    const menu = await screen.findByTestId('item-context-menu');
    expect(menu.style.left).toBe(`${window.innerWidth - 12 - 190}px`);
    fireEvent.click(within(menu).getByTestId('menu-copy-path'));
    await waitFor(() => expect(writeText).toHaveBeenCalledWith(`${HOME}/c.zip`));
    expect(screen.queryByTestId('item-context-menu')).toBeNull();
  });

  it('moves an item to the Trash through the confirmation and shrinks the root at once', async () => {
    const backend = await showResults();
    fireEvent.click(entry(`${HOME}/c.zip`));
    await waitFor(() => expect(paths(state.checkedItems)).toEqual([`${HOME}/c.zip`]));
    fireEvent.keyDown(window, { key: 'Delete' });
    expect((await screen.findByTestId('trash-body')).textContent).toBe('Are you sure you want to move "c.zip" to the Trash?');
    await act(async () => fireEvent.click(screen.getByTestId('trash-confirm')));
    await waitFor(() => expect(backend.callsOf('trash_items')).toEqual([{ paths: [`${HOME}/c.zip`] }]));
    await waitFor(() => expect(state.scanResult!.size).toBe(155));
    expect(paths(state.checkedItems)).toEqual([HOME]);
    expect(within(screen.getByTestId('scan-summary')).getByText('155 B')).toBeTruthy();
    expect(screen.queryByTestId('modal-trash')).toBeNull();
  });

  it('refuses the home folder with the blocked dialog', async () => {
    const backend = await showResults();
    act(() => state.handle.triggerTrash());
    expect(await screen.findByTestId('modal-blocked')).toBeTruthy();
    fireEvent.click(screen.getByTestId('blocked-confirm'));
    expect(screen.queryByTestId('modal-blocked')).toBeNull();
    expect(backend.callsOf('trash_items')).toEqual([]);
  });
});
