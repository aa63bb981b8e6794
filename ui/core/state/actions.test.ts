import { describe, expect, it, vi } from 'vitest';
import { fileNode } from '../../test/fakeBackend';
import type { FileNode, ScanState } from '../types';
import { absenceTooltip, ITEM_ACTION_IDS, ITEM_ACTIONS, menuStateArgs, runItemAction, selectionActions, singleItem, trashActionState, type ActionEffects } from './actions';

const root = fileNode({ path: '/r', is_dir: true });
const a = fileNode({ path: '/r/a' });
const b = fileNode({ path: '/r/b' });
const app = fileNode({ path: '/Applications/X.app', is_dir: true });
const vol = fileNode({ path: '/Volumes/D/x' });
const overhead = fileNode({ path: '/[System Overhead]' });
const other = fileNode({ path: '/r/[Other]' });
const aggregate = fileNode({ path: '/r/a', _isAggregate: true });

describe('single-item actions', () => {
  it.each([
    ['one item', [a], a],
    ['the root alone after a scan', [root], undefined],
    ['the system overhead', [overhead], undefined],
    ['an [Other] aggregate', [other], undefined],
    ["a map's aggregate cell", [aggregate], undefined],
    ['two items', [a, b], undefined],
    ['nothing', [], undefined],
  ] as const)('%s', (_name, items, expected) => {
    expect(singleItem({ items, root, sandboxed: false })).toBe(expected);
  });
});

describe('the move to the Trash', () => {
  it.each([
    ['nothing selected', [], false, { offered: false, enabled: false, mode: 'none' }],
    ['the root, even beside an item', [root, a], false, { offered: false, enabled: false }],
    ['the system overhead', [overhead], false, { offered: false, enabled: false }],
    ['an [Other] aggregate', [other], false, { offered: false, enabled: false }],
    ['one item', [a], true, { offered: true, enabled: true, mode: 'trash', label: 'move_to_trash', count: 1 }],
    ['several items', [a, b], false, { enabled: true, mode: 'trash', label: 'move_items_to_trash', count: 2 }],
    [
      'one reveal-only item is revealed instead',
      [app],
      true,
      { enabled: true, mode: 'reveal', label: 'reveal_in_finder_to_delete', tooltip: { key: 'tooltip_undeletable_single', thisItem: 'this_folder_tooltip' } },
    ],
    ['the same item outside a sandbox', [app], false, { mode: 'trash', label: 'move_to_trash' }],
    ['several with a reveal-only one', [a, vol], true, { offered: true, enabled: false, mode: 'none', label: 'move_items_to_trash', count: 2, tooltip: { key: 'tooltip_undeletable_multiple' } }],
  ] as const)('%s', (_name, items, sandboxed, expected) => {
    expect(trashActionState({ items, root, sandboxed })).toMatchObject(expected);
  });
});

describe('runItemAction', () => {
  const effects = (): ActionEffects & Record<string, ReturnType<typeof vi.fn>> => ({
    openItem: vi.fn(),
    revealItems: vi.fn(),
    previewItem: vi.fn(),
    copyPath: vi.fn(),
    trash: vi.fn(),
  });

  it('runs the effect of an allowed action on its item', () => {
    const fx = effects();
    expect(runItemAction('preview', { items: [a], root, sandboxed: false }, fx)).toBe(true);
    expect(runItemAction('copyPath', { items: [a], root, sandboxed: false }, fx)).toBe(true);
    expect(fx.previewItem).toHaveBeenCalledWith('/r/a');
    expect(fx.copyPath).toHaveBeenCalledWith('/r/a');
  });

  it('does nothing for an action its rule refuses', () => {
    const fx = effects();
    expect(runItemAction('open', { items: [overhead], root, sandboxed: false }, fx)).toBe(false);
    expect(runItemAction('trash', { items: [root], root, sandboxed: false }, fx)).toBe(false);
    expect(runItemAction('trash', { items: [a, vol], root, sandboxed: true }, fx)).toBe(false);
    expect(Object.values(fx).every((f) => f.mock.calls.length === 0)).toBe(true);
  });

  it('moves items to the Trash, or reveals the one a sandbox keeps', () => {
    const fx = effects();
    runItemAction('trash', { items: [a, b], root, sandboxed: true }, fx);
    runItemAction('trash', { items: [app], root, sandboxed: true }, fx);
    expect(fx.trash).toHaveBeenCalledWith([a, b]);
    expect(fx.revealItems).toHaveBeenCalledWith(['/Applications/X.app']);
    expect(fx.trash).toHaveBeenCalledTimes(1);
  });
});

describe('what the selection offers on each screen, and the native menu with it', () => {
  const facts = (scanState: ScanState, checkedItems: FileNode[], scanResult: FileNode | undefined = root, isSandboxed = false) => ({ scanState, checkedItems, scanResult, isSandboxed });
  const all = (on: boolean) => ({ open: on, reveal: on, quick_view: on, copy_path: on, move_to_trash: on });

  it.each([
    ['the root alone after a scan', facts('results', [root]), all(false)],
    ['one item', facts('results', [a]), all(true)],
    ['the root and an item', facts('results', [root, a]), all(false)],
    ['two items', facts('results', [a, b]), { ...all(false), move_to_trash: true }],
    ['the system overhead: neither previewed nor moved, as from the keyboard', facts('results', [overhead]), all(false)],
    ['one reveal-only item: the menu reveals it', facts('results', [vol], root, true), all(true)],
    ['two items, one reveal-only', facts('results', [a, vol], root, true), all(false)],
    ['duplicate copies, with or without a scan tree', facts('duplicate-finder', [a, b], undefined), { ...all(false), move_to_trash: true }],
    ['one duplicate copy: only its clean request', facts('duplicate-finder', [a]), { ...all(false), move_to_trash: true }],
    ['the welcome screen', facts('welcome', [a]), all(false)],
  ] as const)('%s', (_name, f, enabled) => {
    expect(menuStateArgs(f)).toEqual({ hasSelection: enabled.move_to_trash, hasSingleSelection: enabled.open, enabled });
    expect(selectionActions(f).allows('preview')).toBe(enabled.quick_view);
  });
});

describe('an opened saved scan, whose items may not be on this computer', () => {
  const here = (path: string) => path !== '/r/b';
  const removed = fileNode({ path: '/r/gone', _removed: true });
  const enabledFor = (items: FileNode[], present?: (p: string) => boolean) =>
    Object.fromEntries(ITEM_ACTION_IDS.map((id) => [id, ITEM_ACTIONS[id].enabled({ items, root, sandboxed: false, present })]));

  it.each([
    ['an item that is here', [a], here, { open: true, reveal: true, preview: true, copyPath: true, trash: true }],
    ['an item that is not: only its path can be copied', [b], here, { open: false, reveal: false, preview: false, copyPath: true, trash: false }],
    ['two items, one not here', [a, b], here, { open: false, reveal: false, preview: false, copyPath: false, trash: false }],
    ['an item not known yet counts as not here', [a], () => false, { open: false, reveal: false, preview: false, copyPath: true, trash: false }],
    ['a removed item of a comparison, even with no saved scan', [removed], undefined, { open: false, reveal: false, preview: false, copyPath: false, trash: false }],
  ] as const)('%s', (_name, items, present, expected) => {
    expect(enabledFor([...items], present)).toEqual(expected);
  });

  it('says why only when absence is the reason', () => {
    expect(absenceTooltip('open', { items: [b], root, sandboxed: false, present: here })).toBe('not_on_this_computer');
    expect(absenceTooltip('open', { items: [a, b], root, sandboxed: false, present: here })).toBeUndefined();
    expect(absenceTooltip('open', { items: [a], root, sandboxed: false, present: here })).toBeUndefined();
    expect(trashActionState({ items: [a, b], root, sandboxed: false, present: here })).toMatchObject({ offered: true, enabled: false, tooltip: { key: 'not_on_this_computer' } });
    expect(trashActionState({ items: [removed], root, sandboxed: false })).toMatchObject({ offered: false });
  });

  it('applies on the results screen only: the duplicate finder acts on copies it found on this computer', () => {
    const saved = { savedScan: { file: '/s.json', root: '/r', taken_at: null }, pathPresence: new Map([['/r/a', false]]) };
    expect(selectionActions({ scanState: 'results', checkedItems: [a], scanResult: root, isSandboxed: false, ...saved }).allows('trash')).toBe(false);
    expect(selectionActions({ scanState: 'duplicate-finder', checkedItems: [a], scanResult: root, isSandboxed: false, ...saved }).allows('trash')).toBe(true);
  });
});
