// A fake back end behind the real command client: it answers `window.webkit.messageHandlers.kelvara`
// messages from a table of handlers and pushes events the way the host does.

import { act } from '@testing-library/react';
import { BRIDGE_EVENT } from '../core/bridge';
import type { CommandName } from '../core/commands';
import type { FileNode } from '../core/types';

type Handler = (args: Record<string, unknown>) => unknown;
export type Handlers = Partial<Record<CommandName, Handler>>;

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const DEFAULT_HANDLERS: Handlers = {
  check_app_sandboxed: () => false,
  check_package_managed: () => false,
  get_home_dir: () => '/home/ada',
  get_disk_space: () => ({ total: 500e9, available: 200e9 }),
  check_directory_read_permission: () => true,
  cancel_scan: () => null,
  clear_scan_state: () => null,
  get_directory_children: () => [],
  select_directory: () => null,
  update_menu_state: () => null,
  get_extension_kind: ({ ext }) => `${String(ext).toUpperCase()} document`,
  trash_items: () => null,
  get_scan_history: () => [],
  get_system_telemetry: () => ({ os_version: 'Debian GNU/Linux 12 (bookworm)', device_model: 'Standard PC', device_arch: 'x86_64' }),
};

export function installBackend(overrides: Handlers = {}) {
  const handlers: Handlers = { ...DEFAULT_HANDLERS, ...overrides };
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  window.webkit = {
    messageHandlers: {
      kelvara: {
        postMessage: async (message: unknown) => {
          const { cmd, args } = message as { cmd: CommandName; args: Record<string, unknown> };
          calls.push({ cmd, args });
          const handler = handlers[cmd];
          if (!handler) throw `Unknown command ${cmd}`;
          return handler(args);
        },
      },
    },
  };
  return {
    calls,
    handlers,
    callsOf: (cmd: CommandName) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    emit(event: string, payload: unknown) {
      act(() => {
        window.dispatchEvent(new CustomEvent(BRIDGE_EVENT, { detail: { event, payload } }));
      });
    },
  };
}

export function fileNode(over: Partial<FileNode> = {}): FileNode {
  return {
    name: 'x',
    path: '/x',
    is_dir: false,
    size: 0,
    children: null,
    file_type: 'Other',
    created: null,
    modified: null,
    type_sizes: null,
    dir_count: null,
    file_count: null,
    ...over,
  };
}

export function scanTree(path = '/home/ada'): FileNode {
  return fileNode({
    name: path.split('/').pop() || path,
    path,
    is_dir: true,
    size: 3_000_000,
    file_type: 'Folder',
    type_sizes: { Document: 3_000_000 },
    dir_count: 1,
    file_count: 2,
    children: [
      fileNode({ name: 'docs', path: `${path}/docs`, is_dir: true, size: 2_000_000, file_type: 'Folder', type_sizes: { Document: 2_000_000 }, dir_count: 0, file_count: 1 }),
      fileNode({ name: 'a.pdf', path: `${path}/a.pdf`, size: 1_000_000, file_type: 'Document' }),
    ],
  });
}
