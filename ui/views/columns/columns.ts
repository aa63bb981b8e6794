// The column browser's columns, widths and click rule, apart from React.

import { computeSelection, type ClickModifiers } from '../../core/state/selection';
import type { FileNode } from '../../core/types';

export const MIN_COLUMN_WIDTH = 280;

export interface Column {
  folder: FileNode;
  /** Index of the folder in the navigation path: the depth every call from this column uses. */
  depth: number;
}

/** One column per folder of the path, in path order; files give none. */
export function columnsOf(path: readonly FileNode[]): Column[] {
  const cols: Column[] = [];
  path.forEach((folder, depth) => folder.is_dir && cols.push({ folder, depth }));
  return cols;
}

export function columnWidth(widths: ReadonlyMap<string, number>, folderPath: string): number {
  return Math.max(MIN_COLUMN_WIDTH, widths.get(folderPath) ?? MIN_COLUMN_WIDTH);
}

export function draggedWidth(startWidth: number, deltaX: number): number {
  return Math.max(MIN_COLUMN_WIDTH, startWidth + deltaX);
}

export interface ColumnClick {
  /** The item `columnSelect` gets at the column's depth; null cuts the path back to the column. */
  select: FileNode | null;
  selection: FileNode[];
}

/** A click on entry `index` of a column: what to open and what becomes selected. */
export function columnClick(node: FileNode, index: number, mods: ClickModifiers, checked: readonly FileNode[], entries: readonly FileNode[]): ColumnClick {
  const multi = !!(mods.meta || mods.ctrl || (mods.shift && checked.length > 0));
  const selection = computeSelection(node, index, mods, checked, entries);
  if (!multi) return { select: node, selection };
  return { select: selection.length === 1 ? selection[0] : null, selection };
}

/** Entry height plus the gap below it, in pixels: every entry of a column has the same. */
export const ENTRY_PITCH = 37;

/** Highlighted: the entry opened from its column (next on the path) or a checked one. */
export function isHighlighted(path: string, opened: string | undefined, checkedPaths: ReadonlySet<string>): boolean {
  return opened === path || checkedPaths.has(path);
}
