// The UI's only way to the back end. Commands go through the web view's script-message handler
// "kelvara", which answers each message with a Promise; events arrive as "kelvara:event" DOM events that the
// host dispatches on window with { event, payload } as detail.
//
// Rejections: every failed command rejects with a CommandError whose `message` is exactly the back end's
// error text, whatever form the web view handed it over in, and whose `code` is the back end's error code
// (undefined when the back end gave none it knows). Callers tell errors apart by `errorCode(err)`.

import type { CommandArgList, CommandName, CommandResult, EventPayload } from './commands';
import { isErrorCode, type ErrorCode } from './errorCodes';

export const BRIDGE_EVENT = 'kelvara:event';
export const NO_BRIDGE_TEXT = 'The Kelvara back end is not reachable: window.webkit.messageHandlers.kelvara is missing';

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown> | unknown;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  }
}

/** The text of an error as the back end wrote it (Error message, plain string, or anything else as text). */
export function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  if (err && typeof err === 'object' && 'message' in err && typeof (err as { message: unknown }).message === 'string') {
    return (err as { message: string }).message;
  }
  return String(err);
}

/** A failed command: the back end's text and code. */
export class CommandError extends Error {
  readonly code: ErrorCode | undefined;

  constructor(message: string, code: ErrorCode | undefined) {
    super(message);
    this.name = 'CommandError';
    this.code = code;
  }
}

/** The back end's error code of a failed command, if it gave a known one. */
export function errorCode(err: unknown): ErrorCode | undefined {
  if (err && typeof err === 'object' && 'code' in err) {
    const code = (err as { code: unknown }).code;
    if (isErrorCode(code)) return code;
  }
  return undefined;
}

export async function invokeCommand<C extends CommandName>(cmd: C, ...rest: CommandArgList<C>): Promise<CommandResult<C>> {
  const handler = window.webkit?.messageHandlers?.kelvara;
  if (!handler || typeof handler.postMessage !== 'function') throw new Error(NO_BRIDGE_TEXT);
  const args = rest[0] ?? {};
  try {
    return (await handler.postMessage({ cmd, args })) as CommandResult<C>;
  } catch (err) {
    throw new CommandError(errorText(err), errorCode(err));
  }
}

export interface BridgeEvent<P> {
  payload: P;
}

export type Unsubscribe = () => void;

/**
 * Subscribes `handler` to the back-end event `name`. The returned action unsubscribes once; later calls do
 * nothing. Subscribing is synchronous, so an owner torn down right after never keeps a stray listener.
 */
export function listenEvent<E extends string>(name: E, handler: (event: BridgeEvent<EventPayload<E>>) => void): Unsubscribe {
  let listener: ((e: Event) => void) | undefined;
  try {
    listener = (e: Event) => {
      const detail = (e as CustomEvent<{ event?: unknown; payload?: unknown } | null>).detail;
      if (!detail || detail.event !== name) return;
      handler({ payload: detail.payload as EventPayload<E> });
    };
    window.addEventListener(BRIDGE_EVENT, listener);
  } catch (err) {
    console.error(`Failed to setup event listener for ${name}`, err);
    return () => {};
  }
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    try {
      window.removeEventListener(BRIDGE_EVENT, listener!);
    } catch (err) {
      console.error(`Failed to unlisten event ${name}`, err);
    }
  };
}
