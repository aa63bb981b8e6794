// The right-click menu on a row of the list or the columns: where it is open and for which item, and the item
// menu wired to the view's actions. Only Open differs between the two views.

import { useCallback, useState, type MouseEvent } from 'react';
import type { FileNode } from '../../core/types';
import { isSystemOverhead } from '../format';
import { ItemContextMenu } from './ItemContextMenu';
import type { ResultsViewProps } from './viewProps';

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
  /** The view's own props: the selection, the sandbox, the item actions and the Trash flow. */
  view: Pick<ResultsViewProps, 'checkedItems' | 'isSandboxed' | 'actions' | 'onTriggerTrash' | 'present'>;
  onOpen(node: FileNode): void;
  onClose(): void;
}

export function RowContextMenu({ menu, view, onOpen, onClose }: RowContextMenuProps) {
  const { checkedItems, isSandboxed, actions } = view;
  const { node } = menu;
  return (
    <ItemContextMenu
      node={node}
      x={menu.x}
      y={menu.y}
      checkedItems={checkedItems}
      isSandboxed={isSandboxed}
      present={view.present}
      onClose={onClose}
      effects={{
        openItem: () => onOpen(node),
        revealItems: (...args) => actions.revealItems(...args),
        previewItem: (...args) => actions.previewItem(...args),
        copyPath: (path) => actions.copyPath(path),
        // The right-clicked item is part of the selection by now.
        trash: () => view.onTriggerTrash(),
      }}
    />
  );
}
