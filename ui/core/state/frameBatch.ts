// Holds the newest of a burst of values and hands on only that one, at the next animation frame, so a
// burst of events costs one redraw.

export interface FrameBatch<T> {
  push(value: T): void;
  /** Drops a value still waiting for its frame. */
  drop(): void;
}

export function frameBatch<T>(apply: (value: T) => void, requestFrame: (run: () => void) => unknown): FrameBatch<T> {
  let waiting: { value: T } | undefined;
  let scheduled = false;
  return {
    push(value) {
      waiting = { value };
      if (scheduled) return;
      scheduled = true;
      requestFrame(() => {
        scheduled = false;
        const next = waiting;
        waiting = undefined;
        if (next) apply(next.value);
      });
    },
    drop() {
      waiting = undefined;
    },
  };
}
