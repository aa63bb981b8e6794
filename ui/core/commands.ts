// Every back-end command with its argument object and its result. Argument keys are the wire keys.

import type { UpdateDescription } from './updateClient';
import type { CompareEntry, CompareSummary, DiskSpace, DuplicateGroup, FileNode, HistoryEntry, SavedScanInfo, ScanProgress, ScanResponse, SystemTelemetryInfo } from './types';

type NoArgs = Record<string, never>;

export interface CommandMap {
  start_scan: { args: { path: string; oneFileSystem?: boolean; exclude?: string[]; keepHistory?: boolean }; result: ScanResponse };
  /** Reads an export into the session's tree, replacing the current one; the current tree is kept on error. */
  open_scan: { args: { path: string }; result: ScanResponse & { saved: SavedScanInfo } };
  /** The native file chooser for saved scans; null when cancelled. */
  select_scan_file: { args: { mode: 'open' | 'save'; defaultName: string | null }; result: string | null };
  /** Writes the scan now shown, every entry, as ncdu JSON (compressed when the path ends in .zst). */
  export_scan: { args: { path: string }; result: null };
  /** The kept scans of that exact root, newest first. */
  get_scan_history: { args: { path: string }; result: HistoryEntry[] };
  clear_scan_history: { args: NoArgs; result: null };
  /** Compares the shown scan with `old` (an export), or with the newest earlier kept scan of its root when null. */
  compare_scan: { args: { old: string | null }; result: CompareSummary };
  /** A folder's changed children, removed ones included; unchanged children are absent. */
  get_compare_children: { args: { path: string }; result: CompareEntry[] };
  get_compare_entry: { args: { path: string }; result: CompareEntry | null };
  /** Whether each path names something on this machine, in the same order. */
  paths_exist: { args: { paths: string[] }; result: boolean[] };
  cancel_scan: { args: NoArgs; result: null };
  clear_scan_state: { args: NoArgs; result: null };
  get_directory_children: { args: { path: string }; result: FileNode[] };
  get_duplicate_files: { args: { path: string | null }; result: DuplicateGroup[] };
  /** Stops every duplicate search running now; each answers an empty list. */
  cancel_duplicate_files: { args: NoArgs; result: null };
  /** null when every path moved; when a move stops part-way, what moved before it and the error. */
  trash_items: { args: { paths: string[] }; result: null | { moved: string[]; error: string } };
  open_item: { args: { path: string }; result: null };
  quicklook_item: { args: { paths: string[] }; result: null };
  quicklook_preview: { args: { path: string }; result: null };
  select_directory: { args: { defaultPath: string | null }; result: string | null };
  get_disk_space: { args: { path: string }; result: DiskSpace };
  get_home_dir: { args: NoArgs; result: string };
  check_directory_read_permission: { args: { path: string }; result: boolean };
  get_extension_kind: { args: { ext: string }; result: string };
  check_app_sandboxed: { args: NoArgs; result: boolean };
  get_sentry_environment: { args: NoArgs; result: 'beta' | 'production' };
  /** `enabled` names each File item that follows the selection; without it the two booleans decide. */
  update_menu_state: {
    args: {
      hasSelection: boolean;
      hasSingleSelection: boolean;
      enabled?: Partial<Record<'open' | 'reveal' | 'quick_view' | 'copy_path' | 'move_to_trash' | 'export_scan' | 'compare_previous' | 'compare_with', boolean>>;
    };
    result: null;
  };
  get_system_telemetry: { args: NoArgs; result: SystemTelemetryInfo };
  open_url: { args: { url: string }; result: null };
  /** Never answers: the application restarts. */
  relaunch_app: { args: NoArgs; result: never };
  /** True for a package manager's copy, which is updated from there. */
  check_package_managed: { args: NoArgs; result: boolean };
  check_for_update: { args: { headers: Record<string, string> }; result: UpdateDescription | null };
  /** Progress arrives as events named `channel`. */
  download_and_install_update: { args: { rid: number; channel: string }; result: null };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<C extends CommandName> = CommandMap[C]['args'];
export type CommandResult<C extends CommandName> = CommandMap[C]['result'];

/** Commands without arguments may be called without an argument object. */
export type CommandArgList<C extends CommandName> = CommandArgs<C> extends NoArgs ? [args?: NoArgs] : [args: CommandArgs<C>];

export interface EventPayloads {
  'scan-progress': ScanProgress;
  'scan-started': null;
  'menu-change-lang': string;
  [menuEvent: `menu-${string}`]: unknown;
}

export type EventName = keyof EventPayloads & string;
export type EventPayload<E extends string> = E extends keyof EventPayloads ? EventPayloads[E] : unknown;
