// What the views and the native menu do to items through the back end: open, reveal, preview, copy the
// path, and the kind texts of extensions. Failures are logged with the texts the views are known by.

import type { invokeCommand } from '../bridge';
import type { FileNode } from '../types';
import { pathArgs, pathsArgs } from './itemPaths';

export interface ItemActions {
  /** `pathBytes` / `pathsBytes` name items whose path is not UTF-8 exactly (see itemPaths). */
  openItem(path: string, pathBytes?: string): Promise<void>;
  revealItems(paths: string[], pathsBytes?: (string | null)[]): Promise<void>;
  previewItem(path: string, pathBytes?: string): Promise<void>;
  copyPath(path: string): Promise<void>;
  /** The children of a folder, fetched once and stored into the node. */
  loadDirectory(node: FileNode): Promise<FileNode[]>;
  /** The system's description of a file extension. */
  extensionKind(ext: string): Promise<string>;
}

export interface ItemActionDeps {
  invoke: typeof invokeCommand;
  loadDirectory(node: FileNode): Promise<FileNode[]>;
  writeClipboard(text: string): Promise<void>;
  /** Whether a path may be opened, revealed or previewed (an opened saved scan names paths not on this computer). */
  mayTouch?(path: string): boolean;
}

const logged = (message: string) => (err: unknown) => {
  console.error(message, err);
};

export function createItemActions(deps: ItemActionDeps): ItemActions {
  const { invoke } = deps;
  const may = (paths: string[]) => !deps.mayTouch || paths.every(deps.mayTouch);
  const skipped = Promise.resolve();
  return {
    openItem: (path, bytes) => (may([path]) ? invoke('open_item', pathArgs(path, bytes)).then(() => undefined, logged('Failed to open item:')) : skipped),
    revealItems: (paths, bytes) => (may(paths) ? invoke('quicklook_item', pathsArgs(paths, bytes)).then(() => undefined, logged('Failed to reveal items in Finder:')) : skipped),
    previewItem: (path, bytes) => (may([path]) ? invoke('quicklook_preview', pathArgs(path, bytes)).then(() => undefined, logged('Failed to open QuickLook:')) : skipped),
    copyPath: (path) => deps.writeClipboard(path).catch(logged('Failed to copy path:')),
    loadDirectory: deps.loadDirectory,
    extensionKind: (ext) => invoke('get_extension_kind', { ext }),
  };
}

/** The system clipboard; pages of a custom scheme may lack the async clipboard, so the copy command backs it up. */
export async function writeSystemClipboard(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text);
      return;
    } catch {
      // Refused (no secure context or no permission): the copy command below may still work.
    }
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  area.style.userSelect = 'text';
  document.body.appendChild(area);
  const active = document.activeElement as HTMLElement | null;
  area.select();
  try {
    if (!document.execCommand('copy')) throw new Error('The clipboard refused the text');
  } finally {
    area.remove();
    active?.focus?.({ preventScroll: true });
  }
}
