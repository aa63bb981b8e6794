// A value that can be read at any time and watched for changes: the shape React's `useSyncExternalStore`
// reads, so a component re-renders only when the part of the value it selected changes.

export type Listener = () => void;

export interface Store<T> {
  get(): T;
  /** Replaces the value and tells the watchers, unless it is the same value. */
  set(next: T): void;
  subscribe(listener: Listener): () => void;
}

export interface ObjectStore<T extends object> extends Store<T> {
  /** A new value with `patch` laid over the current one; fields given their current value change nothing. */
  update(patch: Partial<T>): void;
}

export function createStore<T extends object>(initial: T): ObjectStore<T> {
  let value = initial;
  const listeners = new Set<Listener>();
  const set = (next: T) => {
    if (Object.is(next, value)) return;
    value = next;
    for (const listener of [...listeners]) listener();
  };
  return {
    get: () => value,
    set,
    update(patch) {
      const changed = (Object.keys(patch) as (keyof T)[]).some((key) => !Object.is(patch[key], value[key]));
      if (changed) set({ ...value, ...patch });
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
