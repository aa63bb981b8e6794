// The right-click menu of the treemap and the sunburst, and the hook that opens it: the selection is saved,
// the item becomes the only selected one, and a click anywhere outside closes the menu and restores it.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { translate } from '../../i18n';
import { logFailure } from '../../core/reporting';
import { absenceTooltip, ITEM_ACTIONS, runItemAction, trashActionState, type ActionEffects, type ItemActionId } from '../../core/state/actions';
import type { FileNode } from '../../core/types';
import { ViewMenuDivider, ViewMenuEntry } from '../chrome';
import { CopyIcon, ExternalLinkIcon, EyeIcon, OpenFolderIcon, TrashIcon } from '../icons';
import type { ItemActions } from './mapView';

const MARGIN = 12;

export interface OpenMenu {
  node: FileNode;
  x: number;
  y: number;
}

export function useViewMenu(checkedItems: readonly FileNode[], onCheckedChange: (items: FileNode[]) => void) {
  const [menu, setMenu] = useState<OpenMenu | undefined>(undefined);
  const saved = useRef<FileNode[]>([]);
  const checkedRef = useRef(checkedItems);
  checkedRef.current = checkedItems;
  const changeRef = useRef(onCheckedChange);
  changeRef.current = onCheckedChange;

  const open = useCallback((node: FileNode, x: number, y: number) => {
    saved.current = [...checkedRef.current];
    changeRef.current([node]);
    setMenu({ node, x, y });
  }, []);
  /** After a chosen entry: the item stays selected. */
  const close = useCallback(() => setMenu(undefined), []);
  /** A click outside: the selection from before the right click comes back. */
  const dismiss = useCallback(() => {
    setMenu(undefined);
    changeRef.current(saved.current);
  }, []);
  return { menu, open, close, dismiss };
}

export interface ViewContextMenuProps {
  menu: OpenMenu;
  /** Depth for opening a folder: the last index of the navigation path. */
  depth: number;
  onSelect(depth: number, node: FileNode): void;
  onTriggerTrash(items?: FileNode[]): void;
  actions: ItemActions;
  /** Some items a sandboxed app can only reveal; undefined while unknown. */
  isSandboxed?: boolean;
  /** On an opened saved scan: whether a path is on this computer. */
  present?: (path: string) => boolean;
  onClose(): void;
  onDismiss(): void;
}

export function ViewContextMenu({ menu, depth, onSelect, onTriggerTrash, actions, isSandboxed, present, onClose, onDismiss }: ViewContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ x: menu.x, y: menu.y });

  // Kept inside the window, like the other views' menu.
  useLayoutEffect(() => {
    const el = ref.current;
    const w = el?.offsetWidth ?? 0;
    const h = el?.offsetHeight ?? 0;
    const x = menu.x + w > window.innerWidth - MARGIN ? window.innerWidth - MARGIN - w : menu.x;
    const y = menu.y + h > window.innerHeight - MARGIN ? window.innerHeight - MARGIN - h : menu.y;
    setPos({ x: Math.max(MARGIN, Math.min(x, menu.x)), y: Math.max(MARGIN, Math.min(y, menu.y)) });
  }, [menu.x, menu.y]);

  const dismissRef = useRef(onDismiss);
  dismissRef.current = onDismiss;
  useEffect(() => {
    const onClick = (e: MouseEvent) => {
      if (ref.current && e.target instanceof Node && ref.current.contains(e.target)) return;
      dismissRef.current();
    };
    window.addEventListener('click', onClick, true);
    return () => window.removeEventListener('click', onClick, true);
  }, []);

  const node = menu.node;
  // The right click made the node the only selected item.
  const subject = { items: [node], sandboxed: isSandboxed, present };
  const trash = trashActionState(subject);
  const guard = (what: string, action: () => Promise<unknown> | void): void => {
    try {
      const result = action();
      if (result instanceof Promise) result.catch((err) => logFailure(what, err));
    } catch (err) {
      logFailure(what, err);
    }
  };
  const effects: ActionEffects = {
    openItem: (...args) => guard('open item', () => (node.is_dir ? onSelect(depth, node) : actions.openItem(...args))),
    revealItems: (...args) => guard('reveal item in Finder', () => actions.revealItems(...args)),
    previewItem: (...args) => guard('open QuickLook', () => actions.previewItem(...args)),
    copyPath: (path) => guard('copy path to clipboard', () => actions.copyPath(path)),
    trash: (items) => guard('move to Trash', () => onTriggerTrash(items)),
  };
  const disabled = (id: ItemActionId) => !ITEM_ACTIONS[id].enabled(subject);
  const why = (id: ItemActionId) => {
    const key = absenceTooltip(id, subject);
    return key && translate(key);
  };
  const run = (id: ItemActionId) => () => {
    onClose();
    runItemAction(id, subject, effects);
  };

  // On the body: a blurred or transformed ancestor would otherwise become the box the menu is fixed to.
  return createPortal(
    <div ref={ref} className="view-menu" role="menu" data-testid="view-context-menu" style={{ left: pos.x, top: pos.y }} onContextMenu={(e) => e.preventDefault()}>
      <ViewMenuEntry icon={<OpenFolderIcon size={14} />} label={translate('open')} disabled={disabled('open')} title={why('open')} testId="view-menu-open" onSelect={run('open')} />
      <ViewMenuEntry
        icon={<ExternalLinkIcon size={14} />}
        label={translate('reveal_in_finder')}
        disabled={disabled('reveal')}
        title={why('reveal')}
        testId="view-menu-reveal"
        onSelect={run('reveal')}
      />
      <ViewMenuEntry icon={<EyeIcon size={14} />} label={translate('quick_view')} disabled={disabled('preview')} title={why('preview')} testId="view-menu-quick-view" onSelect={run('preview')} />
      <ViewMenuEntry icon={<CopyIcon size={14} />} label={translate('copy_full_path')} disabled={disabled('copyPath')} testId="view-menu-copy-path" onSelect={run('copyPath')} />
      <ViewMenuDivider />
      <ViewMenuEntry
        icon={<TrashIcon size={14} />}
        label={translate(trash.label, { count: trash.count })}
        danger
        disabled={!trash.enabled}
        title={why('trash')}
        testId="view-menu-trash"
        onSelect={run('trash')}
      />
    </div>,
    document.body,
  );
}
