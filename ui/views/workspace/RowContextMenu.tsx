// The right-click menu on a row of the list or the columns: where it is open and for which item, and the item
// menu wired to the view's actions. Only Open differs between the two views.

import { useCallback, useState, type MouseEvent } from 'react';
import type { ItemActions } from '../../core/state/itemActions';
import type { FileNode } from '../../core/types';
import { isSystemOverhead } from '../format';
import { ItemContextMenu } from './ItemContextMenu';

export interface RowMenu {
  node: FileNode;
  x: number;
  y: number;
}

export function useRowMenu() {
  const [menu, setMenu] = useState<RowMenu | undefined>();
  /** At the pointer; the system overhead has no file behind it and gets no menu. */
  const openAt = useCallback((e: MouseEvent, node: FileNode) => setMenu(isSystemOverhead(node) ? undefined : { node, x: e.clientX, y: e.clientY }), []);
  const close = useCallback(() => setMenu(undefined), []);
  return { menu, openAt, close };
}

export interface RowContextMenuProps {
  menu: RowMenu;
  checkedItems: FileNode[];
  isSandboxed: boolean | undefined;
  actions: Pick<ItemActions, 'revealItems' | 'previewItem' | 'copyPath'>;
  onOpen(node: FileNode): void;
  /** The Trash flow on the selection (the right-clicked item is part of it). */
  onTriggerTrash(): void;
  onClose(): void;
}

export function RowContextMenu({ menu, checkedItems, isSandboxed, actions, onOpen, onTriggerTrash, onClose }: RowContextMenuProps) {
  const { node } = menu;
  const selected = checkedItems.some((n) => n.path === node.path);
  return (
    <ItemContextMenu
      node={node}
      x={menu.x}
      y={menu.y}
      checkedItems={checkedItems}
      isSandboxed={isSandboxed}
      onClose={onClose}
      handlers={{
        open: () => onOpen(node),
        reveal: () => void actions.revealItems(selected ? checkedItems.map((n) => n.path) : [node.path]),
        preview: () => void actions.previewItem(node.path),
        copyPath: () => void actions.copyPath(node.path),
        trash: () => onTriggerTrash(),
      }}
    />
  );
}
