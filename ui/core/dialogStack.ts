// The stack of open dialogs by id, last opened on top.

export type DialogId = 'about' | 'settings' | 'update' | 'trash' | 'blocked' | 'sternWarning' | 'sandbox' | (string & {});

export const DIALOG_BASE_LAYER = 9999;

export function openDialog(stack: readonly DialogId[], id: DialogId): DialogId[] {
  return [...stack.filter((d) => d !== id), id];
}

export function closeDialog(stack: readonly DialogId[], id: DialogId): DialogId[] {
  return stack.includes(id) ? stack.filter((d) => d !== id) : (stack as DialogId[]);
}

/** Stacking order of an open dialog's layer, or undefined when it is closed. */
export function dialogLayer(stack: readonly DialogId[], id: DialogId): number | undefined {
  const at = stack.indexOf(id);
  return at < 0 ? undefined : DIALOG_BASE_LAYER + at;
}

export interface DialogStack {
  open(id: DialogId): void;
  close(id: DialogId): void;
  isOpen(id: DialogId): boolean;
}
