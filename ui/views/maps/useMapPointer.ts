// The pointer on a map (treemap cells, sunburst sectors): hover with its delayed card, a click that enters a
// folder or selects a file, and the right-click menu. Drawn items carry their index in `data-index`.

import { useCallback, useEffect, useState, type KeyboardEvent as ReactKeyboardEvent, type MouseEvent as ReactMouseEvent, type RefObject } from 'react';
import { isOtherAggregate } from '../format';
import type { DisplayEntry } from '../treemap/squarify';
import type { MapViewProps } from './mapView';
import { useHoverCard } from './useHoverCard';
import { useViewMenu } from './ViewContextMenu';

function indexAt(target: EventTarget | null): number | undefined {
  const el = target instanceof Element ? target.closest('[data-index]') : null;
  const i = el ? Number(el.getAttribute('data-index')) : NaN;
  return Number.isInteger(i) ? i : undefined;
}

export interface MapPointerOptions extends Pick<MapViewProps, 'navigationPath' | 'checkedItems' | 'onSelect' | 'onCheckedChange'> {
  /** The area the card is placed in. */
  areaRef: RefObject<HTMLElement | null>;
  /** The drawn items, in index order. */
  entries: readonly DisplayEntry[];
  /** Changes when other items are shown: a resting pointer's hover no longer means anything then. */
  shown: unknown;
  /** Whether an item that gets no card (an aggregate, the back end's Other, any item while a menu is open) still lights up. */
  litWithoutCard(entry: DisplayEntry): boolean;
}

export function useMapPointer({ areaRef, entries, shown, litWithoutCard, navigationPath, checkedItems, onSelect, onCheckedChange }: MapPointerOptions) {
  const { menu, open, close, dismiss } = useViewMenu(checkedItems, onCheckedChange);
  const { card, enter, move, hide } = useHoverCard(menu !== undefined);
  const [hovered, setHovered] = useState<number | undefined>(undefined);
  useEffect(() => {
    hide();
    setHovered(undefined);
  }, [shown, hide]);
  const depth = navigationPath.length - 1;

  const local = useCallback(
    (e: ReactMouseEvent) => {
      const r = areaRef.current?.getBoundingClientRect();
      return { x: e.clientX - (r?.left ?? 0), y: e.clientY - (r?.top ?? 0) };
    },
    [areaRef],
  );

  const onMouseMove = (e: ReactMouseEvent) => {
    const i = indexAt(e.target);
    const { x, y } = local(e);
    if (i === hovered) {
      if (i !== undefined) move(x, y);
      return;
    }
    hide();
    const entry = i === undefined ? undefined : entries[i];
    if (!entry || menu || entry.aggregate || isOtherAggregate(entry.node)) {
      setHovered(entry && litWithoutCard(entry) ? i : undefined);
      return;
    }
    setHovered(i);
    enter(entry, x, y);
  };
  const onMouseLeave = () => {
    hide();
    setHovered(undefined);
  };
  const onClick = (e: ReactMouseEvent) => {
    // The second click of a double click lands on the map of the folder just entered.
    if (e.detail > 1) return;
    const entry = entries[indexAt(e.target) ?? -1];
    if (!entry || entry.aggregate) return;
    if (entry.node.is_dir) onSelect(depth, entry.node);
    else onCheckedChange([entry.node]);
  };
  const onContextMenu = (e: ReactMouseEvent) => {
    e.preventDefault();
    const entry = entries[indexAt(e.target) ?? -1];
    if (!entry || entry.aggregate) return;
    hide();
    open(entry.node, e.clientX, e.clientY);
  };

  // From the keyboard: Enter or Space on a focused item acts as a click, the menu key or Shift+F10 opens
  // its menu beside it.
  const onKeyDown = (e: ReactKeyboardEvent) => {
    const entry = entries[indexAt(e.target) ?? -1];
    if (!entry || entry.aggregate) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      if (entry.node.is_dir) onSelect(depth, entry.node);
      else onCheckedChange([entry.node]);
    } else if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) {
      e.preventDefault();
      const r = (e.target as Element).getBoundingClientRect();
      hide();
      open(entry.node, r.left + r.width / 2, r.top + r.height / 2);
    }
  };

  return { hovered, card, menu, depth, closeMenu: close, dismissMenu: dismiss, handlers: { onMouseMove, onMouseLeave, onClick, onContextMenu, onKeyDown } };
}
