// The dialog stack and the frame every dialog (except settings) is drawn in.

import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import { createPortal } from 'react-dom';
import { closeDialog, dialogLayer, openDialog, type DialogId, type DialogStack } from './dialogStack';
import './modal.css';

interface ModalContextValue extends DialogStack {
  stack: readonly DialogId[];
  /** Registers the close action of an open dialog for Escape; returns the unregister action. */
  registerCloser(id: DialogId, close: () => void): () => void;
}

const ModalContext = createContext<ModalContextValue | undefined>(undefined);

export function useModals(): ModalContextValue {
  const value = useContext(ModalContext);
  if (!value) throw new Error('useModals must be used inside ModalProvider');
  return value;
}

export function ModalProvider({ children }: { children: ReactNode }) {
  const [stack, setStack] = useState<readonly DialogId[]>([]);
  const stackRef = useRef<readonly DialogId[]>([]);
  const closers = useRef(new Map<DialogId, () => void>());

  const update = useCallback((next: readonly DialogId[]) => {
    stackRef.current = next;
    setStack(next);
  }, []);
  const open = useCallback((id: DialogId) => update(openDialog(stackRef.current, id)), [update]);
  const close = useCallback((id: DialogId) => update(closeDialog(stackRef.current, id)), [update]);
  const isOpen = useCallback((id: DialogId) => stackRef.current.includes(id), []);
  const registerCloser = useCallback((id: DialogId, fn: () => void) => {
    closers.current.set(id, fn);
    return () => {
      if (closers.current.get(id) === fn) closers.current.delete(id);
    };
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      // Every open dialog with a close action closes.
      for (const id of [...stackRef.current]) closers.current.get(id)?.();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const value = useMemo(() => ({ stack, open, close, isOpen, registerCloser }), [stack, open, close, isOpen, registerCloser]);
  return <ModalContext.Provider value={value}>{children}</ModalContext.Provider>;
}

const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select, textarea, [tabindex]:not([tabindex="-1"])';

/**
 * Keyboard focus for an open dialog: it moves into the dialog (its first control) when it opens, Tab and
 * Shift+Tab cycle inside it, and it goes back where it was when the dialog closes.
 */
export function useDialogFocus(open: boolean, card: RefObject<HTMLElement | null>): (e: ReactKeyboardEvent) => void {
  useEffect(() => {
    if (!open) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const el = card.current;
    if (el && !el.contains(document.activeElement)) (el.querySelector<HTMLElement>(FOCUSABLE) ?? el).focus();
    return () => {
      if (before?.isConnected) before.focus();
    };
  }, [open, card]);
  return useCallback(
    (e: ReactKeyboardEvent) => {
      const el = card.current;
      if (e.key !== 'Tab' || !el) return;
      const items = [...el.querySelectorAll<HTMLElement>(FOCUSABLE)];
      if (!items.length) return;
      const first = items[0];
      const last = items[items.length - 1];
      if (e.shiftKey && (document.activeElement === first || !el.contains(document.activeElement))) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && document.activeElement === last) {
        e.preventDefault();
        first.focus();
      }
    },
    [card],
  );
}

/**
 * Escape runs `close` while the dialog is open. Registered as the dialog is committed, not after it is
 * painted: an Escape pressed the moment it shows must find its close action.
 */
export function useCloseOnEscape(id: DialogId, open: boolean, close: (() => void) | undefined): void {
  const { registerCloser } = useModals();
  const closeRef = useRef(close);
  closeRef.current = close;
  const hasClose = close !== undefined;
  useLayoutEffect(() => {
    if (!open || !hasClose) return;
    return registerCloser(id, () => closeRef.current?.());
  }, [open, hasClose, id, registerCloser]);
}

export interface ModalFrameProps {
  id: DialogId;
  /** The dialog's close action: run by a click on the overlay and by Escape. */
  onClose?: () => void;
  children: ReactNode;
  labelledBy?: string;
}

/** Draws its dialog only while `id` is open, in its own layer above every dialog opened before it. */
export function ModalFrame({ id, onClose, children, labelledBy }: ModalFrameProps) {
  const { stack } = useModals();
  const layer = dialogLayer(stack, id);
  const open = layer !== undefined;
  const cardRef = useRef<HTMLDivElement>(null);
  const onKeyDown = useDialogFocus(open, cardRef);
  useCloseOnEscape(id, open, onClose);

  if (!open) return null;
  return createPortal(
    <div className="modal-overlay" style={{ zIndex: layer }} data-testid={`modal-${id}`} onClick={() => onClose?.()}>
      <div ref={cardRef} className="modal-card" role="dialog" aria-modal="true" aria-labelledby={labelledBy} tabIndex={-1} onKeyDown={onKeyDown} onClick={(e) => e.stopPropagation()}>
        {children}
      </div>
    </div>,
    document.body,
  );
}

export function ModalHeader({ icon, iconBackground, title, titleId }: { icon: ReactNode; iconBackground: string; title: string; titleId?: string }) {
  return (
    <div className="modal-header">
      <div className="modal-icon-box" style={{ background: iconBackground }}>
        {icon}
      </div>
      <h2 className="modal-title" id={titleId}>
        {title}
      </h2>
    </div>
  );
}

export function ModalBody({ children }: { children: ReactNode }) {
  return <div className="modal-body">{children}</div>;
}

export function ModalActions({ children }: { children: ReactNode }) {
  return <div className="modal-actions">{children}</div>;
}

interface ModalButtonProps {
  label: string;
  onClick(): void;
  testId?: string;
  style?: CSSProperties;
}

export function ModalCancelButton({ label, onClick, testId }: ModalButtonProps) {
  return (
    <button type="button" className="modal-button modal-button--cancel" data-testid={testId} onClick={onClick}>
      {label}
    </button>
  );
}

export function ModalConfirmButton({ label, onClick, testId, style }: ModalButtonProps) {
  return (
    <button type="button" className="modal-button modal-button--confirm" data-testid={testId} style={style} onClick={onClick}>
      {label}
    </button>
  );
}

/** The single full-width action on the indigo-to-purple gradient. */
export function ModalGradientButton({ label, onClick, testId }: ModalButtonProps) {
  return (
    <button type="button" className="modal-button modal-button--gradient" data-testid={testId} onClick={onClick}>
      {label}
    </button>
  );
}
