// The sidebar's sums: bytes per category of the top items and the selection total.

import { dropNestedItems } from '../../core/state/selection';
import { ownChildren, type ChildrenOf } from '../../core/state/children';
import type { FileNode } from '../../core/types';
import { BREAKDOWN_TYPES, type BreakdownType } from '../theme';

export interface BreakdownRow {
  type: BreakdownType;
  bytes: number;
  percent: number;
}

const asType = (t: string): BreakdownType => ((BREAKDOWN_TYPES as readonly string[]).includes(t) ? (t as BreakdownType) : 'Other');

/** Rows of the categories above zero, largest first (ties keep the category order), and their total. */
export function storageBreakdown(items: readonly FileNode[], childrenOf: ChildrenOf = ownChildren): { rows: BreakdownRow[]; total: number } {
  const counters = new Map<BreakdownType, number>(BREAKDOWN_TYPES.map((t) => [t, 0]));
  const add = (t: string, bytes: number) => counters.set(asType(t), counters.get(asType(t))! + bytes);
  const walk = (node: FileNode) => {
    if (!node.is_dir) return add(node.file_type, node.size);
    if (node.type_sizes) {
      for (const [t, bytes] of Object.entries(node.type_sizes)) add(t, bytes ?? 0);
      return;
    }
    for (const child of childrenOf(node) ?? []) walk(child);
  };
  items.forEach(walk);
  const total = [...counters.values()].reduce((a, b) => a + b, 0);
  const rows = BREAKDOWN_TYPES.filter((t) => counters.get(t)! > 0)
    .map((type) => ({ type, bytes: counters.get(type)!, percent: total ? (counters.get(type)! / total) * 100 : 0 }))
    .sort((a, b) => b.bytes - a.bytes);
  return { rows, total };
}

/** Sum of the top items' sizes for several items; the item's own size for one. */
export function selectionTotal(checked: readonly FileNode[]): number {
  if (checked.length === 1) return checked[0].size;
  return dropNestedItems(checked).reduce((sum, n) => sum + n.size, 0);
}
