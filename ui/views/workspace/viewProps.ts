// What every results view is given. A view draws from these and acts only through them: it never calls a
// back-end command itself.

import type { ChildrenOf } from '../../core/state/children';
import type { CompareSort } from '../../core/state/compare';
import type { ItemActions } from '../../core/state/itemActions';
import type { CompareEntry, FileNode } from '../../core/types';

export interface ResultsViewProps {
  /** The folder on display: the path's last folder, else the scan root. The columns view uses the path instead. */
  currentNode: FileNode;
  /** From the scan root to the item navigated to last. */
  navigationPath: FileNode[];
  /** The selection. */
  checkedItems: FileNode[];
  /** A folder's children, from the scan or fetched since; null while not fetched. The one way to read them. */
  childrenOf: ChildrenOf;
  /** Changes whenever a lazily fetched folder level arrives: redraw on it. */
  loadTrigger: number;
  /** Cuts the path after `depth` and, with an item, appends, selects and opens it (fetching its children first). */
  onSelect(depth: number, item: FileNode | null): void | Promise<void>;
  /** Replaces the selection. */
  onCheckedChange(items: FileNode[]): void;
  /** Cuts the path after `depth` and selects its new last element (breadcrumbs, going up). */
  onNavigateToDepth(depth: number): void;
  /** Starts the Trash flow for `items`, by default the selection. */
  onTriggerTrash(items?: FileNode[]): void;
  /** Open, reveal, preview, copy path, fetch children, kind texts. */
  actions: ItemActions;
  /** Whether the app runs sandboxed (some items can then only be revealed); undefined while unknown. */
  isSandboxed: boolean | undefined;
  /** While a comparison shows: the change of each item and the order the list and the columns use. */
  compare?: CompareViewProps;
  /** On an opened saved scan: whether a path is on this computer; the item actions follow it. */
  present?: (path: string) => boolean;
}

export interface CompareViewProps {
  /** The item's change; null when unchanged, undefined while not known. */
  changeOf(path: string): CompareEntry | null | undefined;
  sort: CompareSort;
  onSort(sort: CompareSort): void;
}
