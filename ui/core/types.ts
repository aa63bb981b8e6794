// The one home of what both sides of the UI share: the JSON shapes that cross between the back end and the
// UI, the scan states, the view modes, the shape of a message to show and the release version. It imports
// nothing but the version's leaf file, so `core` and `views` can both use it without pulling each other in.

export { APP_VERSION } from './version';

/** The screen the app shows. */
export type ScanState = 'welcome' | 'scanning' | 'results' | 'duplicate-finder';

export type ViewMode = 'column' | 'list' | 'treemap' | 'sunburst';

/**
 * A message kept until it is drawn: a text key with its values, translated at drawing time so that a language
 * change shows it in the new language, or a back-end text that has no translation and shows as it is.
 */
export type UiMessage = { key: string; values?: Readonly<Record<string, string | number>> } | { text: string };

export type FileType = 'Folder' | 'Audio' | 'Video' | 'Image' | 'Document' | 'Archive' | 'Code' | 'System' | 'Other';

export type NodeKind = 'file' | 'folder' | 'unreadable_folder' | 'unreadable' | 'other_file_system' | 'kernel_file_system';

/** One node of the scan tree. `children` null means "not fetched yet", [] means "fetched and empty". */
export interface FileNode {
  name: string;
  path: string;
  is_dir: boolean;
  size: number;
  children: FileNode[] | null;
  file_type: FileType | (string & {});
  /** Milliseconds since 1970. */
  created: number | null;
  modified: number | null;
  type_sizes: Partial<Record<string, number>> | null;
  dir_count: number | null;
  file_count: number | null;
  /** Space on disk: allocated blocks, a hard-linked file counted once per scan. Absent in trees from older back ends. */
  disk_size?: number;
  disk_type_sizes?: Partial<Record<string, number>> | null;
  /** What the entry is when it is not a plain file or folder: a folder not entered, or an entry that could not be read. */
  kind?: NodeKind;
  /** A file with more than one name (hard link). */
  hard_linked?: boolean;
  /** Base64 of the path's bytes, only where `path` is not the whole truth (a name on disk that is not UTF-8). */
  pathBytes?: string;
  /** Set on the synthetic small-item aggregates that the treemap and sunburst build. */
  _isAggregate?: boolean;
  /** Set on an entry of the older scan that the shown one no longer has (while comparing). */
  _removed?: boolean;
}

export interface ScanProgress {
  current_path: string;
  files_scanned: number;
  bytes_scanned: number;
  top_level_total: number;
  top_level_done: number;
}

export interface ScanResponse {
  tree: FileNode | null;
  blocked_time_ms: number;
  /** The scan as kept in the history; absent when it was not kept. */
  kept?: { file: string; taken_at: number };
}

/** A saved scan: the export's file, the scanned folder as the tree's paths start, when it was taken (ms). */
export interface SavedScanInfo {
  file: string;
  root: string;
  taken_at: number | null;
}

/** A kept scan of a folder; `total` is the scan's total size in bytes. */
export interface HistoryEntry {
  file: string;
  root: string;
  taken_at: number;
  total: number;
}

export interface CompareSummary {
  old: SavedScanInfo;
  new: SavedScanInfo;
  old_total: number;
  new_total: number;
  total_delta: number;
}

/** One changed item of a comparison; removed items are not in the shown tree. */
export interface CompareEntry {
  name: string;
  path: string;
  is_dir: boolean;
  old_size: number;
  new_size: number;
  delta: number;
  status: 'grown' | 'shrunk' | 'new' | 'removed';
}

export interface DiskSpace {
  total: number;
  available: number;
}

export interface DuplicateFile {
  path: string;
  /** Base64 of the path's bytes, only for a path that is not UTF-8 (see FileNode). */
  pathBytes?: string;
  name: string;
  size: number;
  /** Seconds since 1970. */
  modified: number;
}

export interface DuplicateGroup {
  size: number;
  files: DuplicateFile[];
}

export interface SystemTelemetryInfo {
  os_version: string;
  device_model: string;
  device_arch: string;
}

export const EMPTY_PROGRESS: ScanProgress = Object.freeze({
  current_path: '',
  files_scanned: 0,
  bytes_scanned: 0,
  top_level_total: 0,
  top_level_done: 0,
});
