// The item context menu of the list, the columns and the duplicate screen. It opens at the pointer, stays
// 12 px inside the window and closes on any click elsewhere.

import { useEffect, useRef } from 'react';
import { createPortal } from 'react-dom';
import { absenceTooltip, ITEM_ACTIONS, runItemAction, trashActionState, type ActionEffects, type ItemActionId } from '../../core/state/actions';
import type { FileNode } from '../../core/types';
import { translate } from '../../i18n';
import { CopyIcon, ExternalLinkIcon, EyeIcon, OpenFolderIcon, TrashIcon } from '../icons';
import { InfoContent, MenuItemWithTooltip } from './HoverBubble';
import { placeMenu } from './menuPlacement';
import './menus.css';

export interface ItemContextMenuProps {
  node: FileNode;
  x: number;
  y: number;
  checkedItems: FileNode[];
  isSandboxed: boolean | undefined;
  /** On an opened saved scan: whether a path is on this computer. */
  present?: (path: string) => boolean;
  /** What the entries do in the menu owner's screen; the table of actions decides when each applies. */
  effects: ActionEffects;
  onClose(): void;
}

export function ItemContextMenu({ node, x, y, checkedItems, isSandboxed, present, effects, onClose }: ItemContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  useEffect(() => {
    // Any click outside closes it; clicks inside (a disabled entry too) do not.
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) onCloseRef.current();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onCloseRef.current();
    };
    window.addEventListener('mousedown', onDown, true);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('mousedown', onDown, true);
      window.removeEventListener('keydown', onKey);
    };
  }, []);

  const pos = placeMenu(x, y, { width: window.innerWidth, height: window.innerHeight });
  // The selection, or the right-clicked item when nothing is selected.
  const subject = { items: checkedItems.length ? checkedItems : [node], sandboxed: isSandboxed, present };
  const trash = trashActionState(subject);
  const disabled = (id: ItemActionId) => !ITEM_ACTIONS[id].enabled(subject);
  const run = (id: ItemActionId) => () => {
    runItemAction(id, subject, effects);
    onClose();
  };
  const trashTooltip =
    trash.tooltip?.key === 'tooltip_undeletable_single'
      ? translate('tooltip_undeletable_single', { thisItem: translate(trash.tooltip.thisItem) })
      : trash.tooltip
        ? translate(trash.tooltip.key)
        : undefined;
  const why = (id: ItemActionId) => {
    const key = absenceTooltip(id, subject);
    return key ? <InfoContent text={translate(key)} /> : undefined;
  };

  return createPortal(
    <div ref={ref} className="item-menu" role="menu" data-testid="item-context-menu" style={{ left: pos.x, top: pos.y }} onContextMenu={(e) => e.preventDefault()}>
      <MenuItemWithTooltip icon={<OpenFolderIcon size={14} />} label={translate('open')} disabled={disabled('open')} tooltip={why('open')} testId="menu-open" onSelect={run('open')} />
      <MenuItemWithTooltip
        icon={<ExternalLinkIcon size={14} />}
        label={translate('reveal_in_finder')}
        disabled={disabled('reveal')}
        tooltip={why('reveal')}
        testId="menu-reveal"
        onSelect={run('reveal')}
      />
      <MenuItemWithTooltip icon={<EyeIcon size={14} />} label={translate('quick_view')} disabled={disabled('preview')} tooltip={why('preview')} testId="menu-quick-view" onSelect={run('preview')} />
      <MenuItemWithTooltip icon={<CopyIcon size={14} />} label={translate('copy_full_path')} disabled={disabled('copyPath')} testId="menu-copy-path" onSelect={run('copyPath')} />
      <div className="item-menu__divider" role="separator" />
      <MenuItemWithTooltip
        icon={<TrashIcon size={14} />}
        label={translate(trash.label, { count: trash.count })}
        danger
        disabled={!trash.enabled}
        tooltip={trashTooltip ? <InfoContent text={trashTooltip} /> : undefined}
        testId="menu-trash"
        onSelect={run('trash')}
      />
    </div>,
    document.body,
  );
}
