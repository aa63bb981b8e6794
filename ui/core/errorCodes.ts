// The kinds of failure the back end tells apart; each failed command carries one as `code` beside its text.
// The list mirrors backend/scan/error_code.h, and a host test holds the two to each other.
export const ERROR_CODES = [
  'path_not_found',
  'unreadable',
  'not_in_scan',
  'disk_space_failed',
  'home_not_found',
  'trash_failed',
  'open_failed',
  'reveal_failed',
  'preview_failed',
  'no_local_path',
  'unavailable',
  'update_failed',
  'relaunch_failed',
  'bad_request',
  'unknown_command',
  'bad_arguments',
  'internal',
  'bad_export',
  'export_failed',
  'no_previous_scan',
] as const;

export type ErrorCode = (typeof ERROR_CODES)[number];

export function isErrorCode(value: unknown): value is ErrorCode {
  return typeof value === 'string' && (ERROR_CODES as readonly string[]).includes(value);
}
