// Where a context menu opens so that it stays inside the window.

export const MENU_BOX = { width: 190, height: 175, margin: 12 } as const;

/** The item menu's top-left corner: at the pointer, moved to keep 12 px from every window edge. */
export function placeMenu(x: number, y: number, viewport: { width: number; height: number }, box: { width: number; height: number } = MENU_BOX): { x: number; y: number } {
  const m = MENU_BOX.margin;
  const left = x + box.width > viewport.width - m ? viewport.width - m - box.width : x;
  const top = y + box.height > viewport.height - m ? viewport.height - m - box.height : y;
  return { x: Math.max(m, left), y: Math.max(m, top) };
}
