import { translate, type TextKey } from '../i18n';
import { errorCode, errorText } from './bridge';
import type { ErrorCode } from './errorCodes';
import type { UiMessage } from './types';

// The message of each back-end error code when a scan cannot start: a text key, or null where the back
// end's own text says more (it names the reason the system gave). Every code needs a row.
const SCAN_ERROR_KEYS: Record<ErrorCode, TextKey | null> = {
  path_not_found: 'err_path_not_exist',
  unreadable: null,
  not_in_scan: 'err_dir_not_found_or_uninitialized',
  disk_space_failed: 'err_statvfs_query_failed',
  home_not_found: 'err_resolve_home',
  trash_failed: null,
  open_failed: null,
  reveal_failed: null,
  preview_failed: null,
  no_local_path: null,
  unavailable: null,
  update_failed: null,
  relaunch_failed: null,
  bad_request: null,
  unknown_command: null,
  bad_arguments: null,
  internal: null,
  bad_export: null,
  export_failed: null,
  no_previous_scan: null,
};

/** The message shown for a failed `start_scan`: the text key of its code, else the error's own text. */
export function mapScanError(error: unknown): UiMessage {
  const code = errorCode(error);
  const key = code === undefined ? null : SCAN_ERROR_KEYS[code];
  return key === null ? { text: errorText(error) } : { key };
}

/** A kept message in the current language. */
export function messageText(message: UiMessage): string {
  return 'text' in message ? message.text : translate(message.key, message.values);
}
