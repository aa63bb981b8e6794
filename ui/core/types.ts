// JSON shapes that cross between the back end and the UI.

export type FileType = 'Folder' | 'Audio' | 'Video' | 'Image' | 'Document' | 'Archive' | 'Code' | 'System' | 'Other';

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
  /** Set on the synthetic small-item aggregates that the treemap and sunburst build. */
  _isAggregate?: boolean;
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
}

export interface DiskSpace {
  total: number;
  available: number;
}

export interface DuplicateFile {
  path: string;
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
