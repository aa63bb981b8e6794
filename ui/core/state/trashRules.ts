// Which paths may never go to the Trash, which need the system-files warning, and which a sandboxed app can
// only reveal. The macOS folders stay (a macOS tree can be scanned from anywhere) beside their Linux twins.

import type { FileNode } from '../types';

const SYSTEM_ROOTS = ['/system', '/library', '/usr', '/opt', '/bin', '/sbin'];
// Linux system folders whose insides are as delicate as the system roots'.
const LINUX_SYSTEM_ROOTS = ['/etc', '/boot', '/lib', '/lib64', '/var'];

const BLOCKED_EXACT = new Set([
  ...SYSTEM_ROOTS,
  '/users',
  '/applications',
  '/private',
  '/volumes',
  '/system/library',
  '/users/shared',
  '/[system overhead]',
  // Linux: the root itself, the homes and mount points, and the system folders.
  '',
  '/home',
  '/root',
  '/media',
  '/mnt',
  '/etc',
  '/boot',
  '/lib',
  '/lib64',
  '/var',
  '/srv',
  '/proc',
  '/sys',
  '/dev',
  '/run',
]);

const CLOUD_TEXTS = ['/library/cloudstorage', '/library/mobile documents'];

const REVEAL_ONLY_PREFIXES = [
  '/system',
  '/library',
  '/usr',
  '/opt',
  '/bin',
  '/sbin',
  '/private',
  '/var',
  '/tmp',
  '/etc',
  '/applications',
  '/volumes',
  '/users/shared',
];

/** Lower case without one trailing "/"; "/" itself becomes "". */
function normalize(path: string): string {
  const lower = path.toLowerCase();
  return lower.endsWith('/') ? lower.slice(0, -1) : lower;
}

const isInside = (path: string, folder: string) => path.startsWith(`${folder}/`);

export function isDeletionBlocked(path: string, home: string): boolean {
  if (!path) return false;
  const p = normalize(path);
  if (p.endsWith('/[other]')) return true;
  if (BLOCKED_EXACT.has(p)) return true;
  if (isInside(p, '/users/shared')) return true;
  return home !== '' && p === normalize(home);
}

export function requiresSternWarning(path: string, home: string): boolean {
  if (!path) return false;
  const p = normalize(path);
  if (CLOUD_TEXTS.some((t) => p.includes(t))) return false;
  if ([...SYSTEM_ROOTS, ...LINUX_SYSTEM_ROOTS].some((root) => isInside(p, root))) return true;
  if (home === '') return false;
  const h = normalize(home);
  // The home's Library, and on Linux its settings and application data.
  return [`${h}/library`, `${h}/.config`, `${h}/.local/share`].some((dir) => p === dir || isInside(p, dir));
}

export function isRevealOnly(path: string, sandboxed: boolean | undefined): boolean {
  if (sandboxed !== true || !path) return false;
  const p = path.toLowerCase();
  // Plain text prefixes, as the back end's own check uses them.
  return REVEAL_ONLY_PREFIXES.some((prefix) => p.startsWith(prefix)) || CLOUD_TEXTS.some((t) => p.includes(t));
}

export const isSystemOverheadPath = (path: string) => path === '/[System Overhead]';
export const isOtherAggregatePath = (path: string) => path.endsWith('/[Other]');

/** The keyboard and menu entries into the Trash flow: what the Delete key or the menu item does. */
export type TrashKeyDecision = { kind: 'reveal'; path: string } | { kind: 'trigger' } | { kind: 'ignore'; suppress: boolean };

export function trashKeyDecision(
  checked: readonly FileNode[],
  root: FileNode | undefined,
  sandboxed: boolean | undefined,
  source: 'keyboard' | 'menu',
): TrashKeyDecision {
  if (!checked.length) return { kind: 'ignore', suppress: false };
  if (checked.length === 1 && isRevealOnly(checked[0].path, sandboxed)) return { kind: 'reveal', path: checked[0].path };
  if (checked.length > 1 && checked.some((n) => isRevealOnly(n.path, sandboxed))) return { kind: 'ignore', suppress: true };
  const rootSelected = !!root && checked.some((n) => n.path === root.path);
  // From the keyboard the overhead node is skipped silently; from the menu it reaches the blocked dialog.
  if (rootSelected || (source === 'keyboard' && checked.some((n) => isSystemOverheadPath(n.path)))) return { kind: 'ignore', suppress: false };
  return { kind: 'trigger' };
}

export interface TrashEntryState {
  /** Text key of the label; `count` fills {count}. */
  label: 'move_to_trash' | 'move_items_to_trash' | 'reveal_in_finder_to_delete';
  count: number;
  disabled: boolean;
  tooltip?: { key: 'tooltip_undeletable_single'; thisItem: 'this_folder_tooltip' | 'this_file_tooltip' } | { key: 'tooltip_undeletable_multiple' };
  action: 'trash' | 'reveal' | 'none';
}

/** The trash entry of the item context menu for a right click on `item` with `checked` selected. */
export function trashEntryState(item: FileNode, checked: readonly FileNode[], sandboxed: boolean | undefined): TrashEntryState {
  const concerned = checked.length ? checked : [item];
  if (concerned.length === 1 && isRevealOnly(item.path, sandboxed)) {
    return {
      label: 'reveal_in_finder_to_delete',
      count: 1,
      disabled: false,
      tooltip: { key: 'tooltip_undeletable_single', thisItem: item.is_dir ? 'this_folder_tooltip' : 'this_file_tooltip' },
      action: 'reveal',
    };
  }
  if (concerned.length > 1) {
    const blocked = concerned.some((n) => isRevealOnly(n.path, sandboxed));
    return blocked
      ? { label: 'move_items_to_trash', count: concerned.length, disabled: true, tooltip: { key: 'tooltip_undeletable_multiple' }, action: 'none' }
      : { label: 'move_items_to_trash', count: concerned.length, disabled: false, action: 'trash' };
  }
  return { label: 'move_to_trash', count: 1, disabled: false, action: 'trash' };
}

/** The sidebar's action button; undefined when none is drawn. */
export function sidebarActionState(checked: readonly FileNode[], root: FileNode | undefined, sandboxed: boolean | undefined): TrashEntryState | undefined {
  if (!checked.length) return undefined;
  const special = checked.some((n) => n.path === root?.path || isSystemOverheadPath(n.path) || isOtherAggregatePath(n.path));
  if (special) return undefined;
  if (checked.length === 1 && isRevealOnly(checked[0].path, sandboxed)) return trashEntryState(checked[0], checked, sandboxed);
  const anyRevealOnly = checked.some((n) => isRevealOnly(n.path, sandboxed));
  return {
    label: checked.length > 1 ? 'move_items_to_trash' : 'move_to_trash',
    count: checked.length,
    disabled: anyRevealOnly,
    tooltip: anyRevealOnly ? { key: 'tooltip_undeletable_multiple' } : undefined,
    action: anyRevealOnly ? 'none' : 'trash',
  };
}
