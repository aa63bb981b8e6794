// What the treemap and the sunburst are given: the folder on display, the path to it, the selection, and
// the actions they may call. Neither view reaches into the app state or calls a command itself.

import type { FileNode } from '../../core/types';

/** File actions behind the view menu; each rejects with the back end's error text. */
export interface ItemActions {
  openItem(path: string): Promise<unknown>;
  revealItems(paths: string[]): Promise<unknown>;
  previewItem(path: string): Promise<unknown>;
  copyPath(path: string): Promise<unknown>;
}

export interface MapViewProps {
  currentNode: FileNode | undefined;
  navigationPath: readonly FileNode[];
  checkedItems: readonly FileNode[];
  /** Changes whenever some folder's children arrive. */
  loadTrigger: number;
  /** `columnSelect`: cut the path after `depth`, append the node and select it. */
  onSelect(depth: number, node: FileNode): void;
  onCheckedChange(items: FileNode[]): void;
  onNavigateToDepth(depth: number): void;
  /** The Trash flow on the current selection. */
  onTriggerTrash(): void;
  actions: ItemActions;
}
