// How file actions name their items to the back end. A path is text; where a name on disk is not UTF-8 the
// text shows U+FFFD in its place, and the node also carries `pathBytes` (Base64 of the path's bytes), which
// names the item exactly even when two names read the same. Plain paths go exactly as they always did.

/** An item a file action names: a FileNode, a duplicate or any item the back end listed. */
export interface ItemRef {
  readonly path: string;
  readonly pathBytes?: string;
}

/** The same item: the same path, and the same bytes (or none on both). */
export const sameItem = (a: ItemRef, b: ItemRef): boolean => a.path === b.path && a.pathBytes === b.pathBytes;

/**
 * Whether `node` is an item named by `ref`: a ref with bytes names exactly the node with those bytes; a
 * plain ref, every node of that path (as the back end's text replies name them).
 */
export const namedBy = (node: ItemRef, ref: ItemRef): boolean => node.path === ref.path && (ref.pathBytes === undefined || node.pathBytes === ref.pathBytes);

/** The bytes of an item's path: its `pathBytes`, or its text (which then is the whole truth) as UTF-8. */
export function pathBytesOf(item: ItemRef): Uint8Array {
  if (item.pathBytes === undefined) return new TextEncoder().encode(item.path);
  return Uint8Array.from(atob(item.pathBytes), (c) => c.charCodeAt(0));
}

/** Whether `item` lies inside `folder`, by bytes where either has them: a text prefix may belong to a twin. */
export function isInside(item: ItemRef, folder: ItemRef): boolean {
  if (item.pathBytes === undefined && folder.pathBytes === undefined) {
    return item.path.startsWith(folder.path.endsWith('/') ? folder.path : `${folder.path}/`);
  }
  const a = pathBytesOf(item);
  const d = pathBytesOf(folder);
  const n = d.length > 0 && d[d.length - 1] === 0x2f ? d.length - 1 : d.length;
  if (a.length <= n || a[n] !== 0x2f) return false;
  for (let i = 0; i < n; i++) if (a[i] !== d[i]) return false;
  return true;
}

/** The arguments of a one-item command: `{ path }`, with `pathBytes` when the item has them. */
export function pathArgs(path: string, pathBytes?: string): { path: string; pathBytes?: string } {
  return pathBytes === undefined ? { path } : { path, pathBytes };
}

/** The bytes of each item (null for a plain one), or undefined when none has any. */
export function bytesOf(items: readonly ItemRef[]): (string | null)[] | undefined {
  return items.some((i) => i.pathBytes !== undefined) ? items.map((i) => i.pathBytes ?? null) : undefined;
}

/** The arguments of a many-item command: `{ paths }`, with the parallel `pathsBytes` when any item has bytes. */
export function pathsArgs(paths: readonly string[], pathsBytes?: readonly (string | null)[]): { paths: string[]; pathsBytes?: (string | null)[] } {
  if (!pathsBytes || pathsBytes.every((b) => b === null)) return { paths: [...paths] };
  if (pathsBytes.length !== paths.length) throw new Error('pathsBytes must hold one entry per path');
  return { paths: [...paths], pathsBytes: [...pathsBytes] };
}

/** An item's path and, when it has them, its bytes: the arguments of an effect such as `openItem`. */
export function refArgs(item: ItemRef): [path: string, pathBytes?: string] {
  return item.pathBytes === undefined ? [item.path] : [item.path, item.pathBytes];
}

/** The same for several items. */
export function refsArgs(items: readonly ItemRef[]): [paths: string[], pathsBytes?: (string | null)[]] {
  const paths = items.map((i) => i.path);
  const bytes = bytesOf(items);
  return bytes ? [paths, bytes] : [paths];
}

/**
 * The bytes of `paths` as `items` name them. A path that two items share (names that read the same) gets
 * none: the back end then refuses to guess rather than act on either.
 */
export function bytesForPaths(paths: readonly string[], items: readonly ItemRef[]): (string | null)[] | undefined {
  const byPath = new Map<string, string | null>();
  for (const i of items) byPath.set(i.path, byPath.has(i.path) ? null : (i.pathBytes ?? null));
  const bytes = paths.map((p) => byPath.get(p) ?? null);
  return bytes.some((b) => b !== null) ? bytes : undefined;
}
