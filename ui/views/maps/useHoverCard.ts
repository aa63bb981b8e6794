// The hover card's timing: it shows 250 ms after the pointer comes to rest on an item, follows the pointer
// while it shows, and goes as soon as the pointer leaves.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { DisplayEntry } from '../treemap/squarify';

export const HOVER_CARD_DELAY_MS = 250;

export interface HoverCardState {
  entry: DisplayEntry;
  x: number;
  y: number;
}

export function useHoverCard(menuOpen: boolean) {
  const [card, setCard] = useState<HoverCardState | undefined>(undefined);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const pos = useRef({ x: 0, y: 0 });
  const menuOpenRef = useRef(menuOpen);
  menuOpenRef.current = menuOpen;

  const cancel = useCallback(() => {
    if (timer.current !== undefined) clearTimeout(timer.current);
    timer.current = undefined;
  }, []);

  const enter = useCallback(
    (entry: DisplayEntry, x: number, y: number) => {
      cancel();
      pos.current = { x, y };
      timer.current = setTimeout(() => {
        timer.current = undefined;
        setCard({ entry, ...pos.current });
      }, HOVER_CARD_DELAY_MS);
    },
    [cancel],
  );

  const move = useCallback((x: number, y: number) => {
    pos.current = { x, y };
    if (!menuOpenRef.current) setCard((c) => (c ? { ...c, x, y } : c));
  }, []);

  const hide = useCallback(() => {
    cancel();
    setCard(undefined);
  }, [cancel]);

  useEffect(() => cancel, [cancel]);
  return { card, enter, move, hide };
}
