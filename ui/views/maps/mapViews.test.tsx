import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FileNode } from '../../core/types';
import { fileNode } from '../../test/fakeBackend';
import { SunburstView } from '../sunburst/SunburstView';
import { TreemapView } from '../treemap/TreemapView';
import type { MapViewProps } from './mapView';

function node(path: string, size: number, extra: Partial<FileNode> = {}): FileNode {
  return fileNode({ name: path.split('/').pop()!, path, size, file_type: 'Video', ...extra });
}
function dir(path: string, children: FileNode[], extra: Partial<FileNode> = {}): FileNode {
  return node(
    path,
    children.reduce((a, c) => a + c.size, 0),
    { is_dir: true, children, file_type: 'Folder', dir_count: 0, file_count: children.length, ...extra },
  );
}

// 120 children: "docs" (a folder), "movie.mp4", the back end's "[Other]", and 117 tiny files gathered into
// the treemap's aggregate.
const docs = dir('/r/docs', [node('/r/docs/a.pdf', 300_000, { file_type: 'Document' })]);
const movie = node('/r/movie.mp4', 500_000);
const other = node('/r/[Other]', 150_000, { file_type: 'Other' });
const tiny = Array.from({ length: 117 }, (_, i) => node(`/r/t${i}`, 1));
const root = dir('/r', [docs, movie, other, ...tiny]);

function setup(View: typeof TreemapView, overrides: Partial<MapViewProps> = {}) {
  const props: MapViewProps = {
    currentNode: root,
    navigationPath: [root],
    checkedItems: [root],
    loadTrigger: 0,
    onSelect: vi.fn(),
    onCheckedChange: vi.fn(),
    onNavigateToDepth: vi.fn(),
    onTriggerTrash: vi.fn(),
    actions: {
      openItem: vi.fn(async () => {}),
      revealItems: vi.fn(async () => {}),
      previewItem: vi.fn(async () => {}),
      copyPath: vi.fn(async () => {}),
      loadDirectory: vi.fn(async () => []),
      extensionKind: vi.fn(async () => ''),
    },
    ...overrides,
  };
  const view = render(<View {...props} />);
  return { props, view };
}

const shape = (testId: string, path: string) => [...document.querySelectorAll(`[data-testid="${testId}"]`)].find((e) => e.getAttribute('data-path') === path)!;

describe.each([
  { name: 'treemap', View: TreemapView, item: 'treemap-cell', aggregate: '/r/[treemap-other]' },
  { name: 'sunburst', View: SunburstView, item: 'sunburst-sector', aggregate: '/r/[sunburst-other-l1]' },
])('$name', ({ View, item, aggregate }) => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('clicks: a folder is entered with the node itself, a file is selected, the aggregate does nothing', () => {
    const { props } = setup(View);
    fireEvent.click(shape(item, '/r/docs'), { detail: 1 });
    expect(props.onSelect).toHaveBeenCalledWith(0, docs);
    fireEvent.click(shape(item, '/r/movie.mp4'), { detail: 1 });
    expect(props.onCheckedChange).toHaveBeenCalledWith([movie]);
    fireEvent.click(shape(item, aggregate), { detail: 1 });
    fireEvent.click(shape(item, '/r/docs'), { detail: 2 });
    expect(props.onSelect).toHaveBeenCalledTimes(1);
    expect(props.onCheckedChange).toHaveBeenCalledTimes(1);
  });

  it('shows the hover card only after 250 ms, never for aggregates, and hides it on leave', () => {
    setup(View);
    fireEvent.mouseMove(shape(item, '/r/movie.mp4'));
    // The item lights up at once; only the card waits.
    expect([...document.querySelectorAll('.is-hovered')]).toEqual([shape(item, '/r/movie.mp4')]);
    act(() => vi.advanceTimersByTime(249));
    expect(screen.queryByRole('tooltip')).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('tooltip').textContent).toContain('movie.mp4');
    // True size and share of the true total.
    expect(screen.getByRole('tooltip').textContent).toContain('500\u00a0KB(52.6%)');
    fireEvent.mouseMove(shape(item, aggregate));
    fireEvent.mouseMove(shape(item, '/r/[Other]'));
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole('tooltip')).toBeNull();
    fireEvent.mouseMove(shape(item, '/r/docs'));
    act(() => vi.advanceTimersByTime(300));
    expect(screen.getByRole('tooltip')).toBeTruthy();
    fireEvent.mouseLeave(document.querySelector(`[data-testid$="-svg"]`)!);
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it('right click selects the item alone; a click outside restores the selection, an entry keeps the item', async () => {
    const three = [movie, docs, other];
    const { props } = setup(View, { checkedItems: three });
    fireEvent.contextMenu(shape(item, '/r/docs'), { clientX: 5, clientY: 5 });
    expect(props.onCheckedChange).toHaveBeenLastCalledWith([docs]);
    fireEvent.click(document.body);
    expect(props.onCheckedChange).toHaveBeenLastCalledWith(three);
    expect(screen.queryByTestId('view-context-menu')).toBeNull();

    fireEvent.contextMenu(shape(item, '/r/docs'));
    fireEvent.click(screen.getByTestId('view-menu-copy-path'));
    expect(props.actions.copyPath).toHaveBeenCalledWith('/r/docs');
    expect(props.onCheckedChange).toHaveBeenLastCalledWith([docs]);
    expect(screen.queryByTestId('view-context-menu')).toBeNull();

    fireEvent.contextMenu(shape(item, aggregate));
    expect(screen.queryByTestId('view-context-menu')).toBeNull();
  });

  it.each([
    { path: '/r/docs', enabled: true, open: 'navigate' },
    { path: '/r/movie.mp4', enabled: true, open: 'open_item' },
    // An aggregate has no file behind it: nothing to open, show or move.
    { path: '/r/[Other]', enabled: false, open: undefined },
  ])('menu for $path: every action enabled $enabled', ({ path, enabled, open }) => {
    const { props } = setup(View);
    fireEvent.contextMenu(shape(item, path));
    for (const id of ['view-menu-open', 'view-menu-reveal', 'view-menu-quick-view', 'view-menu-copy-path']) {
      expect((screen.getByTestId(id) as HTMLButtonElement).disabled).toBe(!enabled);
    }
    expect((screen.getByTestId('view-menu-trash') as HTMLButtonElement).disabled).toBe(!enabled);
    if (!open) return;
    fireEvent.click(screen.getByTestId('view-menu-open'));
    if (open === 'navigate') expect(props.onSelect).toHaveBeenCalledWith(0, docs);
    else expect(props.actions.openItem).toHaveBeenCalledWith(path);
  });

  it('logs a failing menu action and still closes the menu', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { props } = setup(View);
    vi.mocked(props.actions.revealItems).mockRejectedValueOnce(new Error('boom'));
    fireEvent.contextMenu(shape(item, '/r/movie.mp4'));
    fireEvent.click(screen.getByTestId('view-menu-reveal'));
    expect(screen.queryByTestId('view-context-menu')).toBeNull();
    await act(async () => {});
    expect(error).toHaveBeenCalledWith('Failed to reveal item in Finder:', expect.any(Error));
    fireEvent.contextMenu(shape(item, '/r/movie.mp4'));
    fireEvent.click(screen.getByTestId('view-menu-trash'));
    expect(props.onTriggerTrash).toHaveBeenCalledWith([movie]);
  });

  it.each([
    { case: 'no children', current: dir('/e', []) },
    { case: 'only zero-size children', current: dir('/e', [node('/e/z', 0)]) },
  ])('$case: breadcrumb and no shapes', ({ current }) => {
    setup(View, { currentNode: current, navigationPath: [current] });
    expect(document.querySelector('nav[aria-label]')).not.toBeNull();
    expect(document.querySelectorAll(`[data-testid="${item}"]`)).toHaveLength(0);
  });

  it.each([
    { case: 'a file', current: movie },
    { case: 'no node', current: undefined },
  ])('draws nothing at all for $case, then the folder that follows', ({ current }) => {
    const { view, props } = setup(View, { currentNode: current });
    expect(view.container.innerHTML).toBe('');
    view.rerender(<View {...props} currentNode={root} />);
    expect(shape(item, '/r/movie.mp4')).toBeDefined();
  });

  it('keeps long, right-to-left and emoji names whole in the card and never splits a grapheme in a label', () => {
    const long = 'ل'.repeat(120) + '👩‍👩‍👧'.repeat(10) + 'x'.repeat(100);
    const current = dir('/n', [node(`/n/${long}`, 10), node('/n/b', 5)]);
    setup(View, { currentNode: current, navigationPath: [current] });
    fireEvent.mouseMove(shape(item, `/n/${long}`));
    act(() => vi.advanceTimersByTime(250));
    expect(screen.getByRole('tooltip').textContent).toContain(long);
    for (const t of document.querySelectorAll('text')) expect(t.textContent).not.toMatch(/\uFFFD|[\uD800-\uDBFF](?![\uDC00-\uDFFF])/);
  });
});

describe('sunburst centre', () => {
  const sub = dir('/r/docs', [node('/r/docs/a.pdf', 300_000, { file_type: 'Document' })], { dir_count: 0, file_count: 1 });
  it('reads out the hovered sector at once, goes up from the centre, and does nothing at the root', () => {
    const onNavigateToDepth = vi.fn();
    const { view, props } = setup(SunburstView, { currentNode: sub, navigationPath: [root, sub], onNavigateToDepth });
    const title = () => screen.getByTestId('sunburst-centre-title').textContent;
    expect(title()).toBe('docs');
    expect(screen.getByTestId('sunburst-centre').textContent).toContain('0 folders, 1 file');
    fireEvent.mouseMove(shape('sunburst-sector', '/r/docs/a.pdf'));
    expect(title()).toBe('a.pdf');
    expect(screen.getByTestId('sunburst-centre').textContent).toContain('Document');
    fireEvent.mouseEnter(screen.getByTestId('sunburst-centre'));
    expect(screen.getByTestId('sunburst-centre').textContent).toMatch(/^Back.*Back/);
    fireEvent.click(screen.getByTestId('sunburst-centre'));
    expect(onNavigateToDepth).toHaveBeenCalledWith(0);

    view.rerender(<SunburstView {...props} currentNode={root} navigationPath={[root]} />);
    fireEvent.mouseEnter(screen.getByTestId('sunburst-centre'));
    fireEvent.click(screen.getByTestId('sunburst-centre'));
    expect(onNavigateToDepth).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('sunburst-centre').textContent).not.toContain('Back');
  });

  it('shows "Folder Empty" for a folder without sizes', () => {
    const empty = dir('/e', [node('/e/z', 0)]);
    setup(SunburstView, { currentNode: empty, navigationPath: [empty] });
    expect(screen.getByTestId('sunburst-empty').textContent).toBe('Folder Empty');
  });
});
