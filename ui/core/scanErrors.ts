import { translate, type TextKey } from '../i18n';
import { errorText } from './bridge';
import type { UiMessage } from './types';

// Back-end error texts the UI recognises by substring, first match wins.
const SCAN_ERROR_ROWS: readonly (readonly [string, TextKey])[] = [
  ['Directory not found or scan not initialized', 'err_dir_not_found_or_uninitialized'],
  ['Path does not exist', 'err_path_not_exist'],
  ['Failed to allocate NSString path', 'err_nsstring_allocation_failed'],
  ['Failed to create NSURL', 'err_nsurl_creation_failed'],
  ['Failed to allocate NSString keys', 'err_nsstring_keys_failed'],
  ['Failed to query disk space via statvfs', 'err_statvfs_query_failed'],
  ['Reveal in Finder is only supported on macOS', 'err_reveal_unsupported'],
  ['Could not resolve home directory', 'err_resolve_home'],
];

/** The message shown for a failed `start_scan`: a text key for known errors, else the error's own text. */
export function mapScanError(error: unknown): UiMessage {
  const text = errorText(error);
  for (const [substring, key] of SCAN_ERROR_ROWS) {
    if (text.includes(substring)) return { key };
  }
  return { text };
}

/** A kept message in the current language. */
export function messageText(message: UiMessage): string {
  return 'text' in message ? message.text : translate(message.key, message.values);
}
