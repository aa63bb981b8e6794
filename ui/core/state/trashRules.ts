// Which paths may never go to the Trash, which need the system-files warning, and which a sandboxed app can
// only reveal. The macOS folders stay (a macOS tree can be scanned from anywhere) beside their Linux twins.

const SYSTEM_ROOTS = ['/system', '/library', '/usr', '/opt', '/bin', '/sbin'];
// Linux system folders whose insides are as delicate as the system roots'.
const LINUX_SYSTEM_ROOTS = ['/etc', '/boot', '/lib', '/lib64', '/var'];

const BLOCKED_EXACT = new Set([
  ...SYSTEM_ROOTS,
  '/users',
  '/applications',
  '/private',
  '/volumes',
  '/system/library',
  '/users/shared',
  '/[system overhead]',
  // Linux: the root itself, the homes and mount points, and the system folders.
  '',
  '/home',
  '/root',
  '/media',
  '/mnt',
  '/etc',
  '/boot',
  '/lib',
  '/lib64',
  '/var',
  '/srv',
  '/proc',
  '/sys',
  '/dev',
  '/run',
]);

const CLOUD_TEXTS = ['/library/cloudstorage', '/library/mobile documents'];

const REVEAL_ONLY_PREFIXES = ['/system', '/library', '/usr', '/opt', '/bin', '/sbin', '/private', '/var', '/tmp', '/etc', '/applications', '/volumes', '/users/shared'];

/** Lower case without one trailing "/"; "/" itself becomes "". */
function normalize(path: string): string {
  const lower = path.toLowerCase();
  return lower.endsWith('/') ? lower.slice(0, -1) : lower;
}

const isInside = (path: string, folder: string) => path.startsWith(`${folder}/`);

export function isDeletionBlocked(path: string, home: string): boolean {
  if (!path) return false;
  const p = normalize(path);
  if (p.endsWith('/[other]')) return true;
  if (BLOCKED_EXACT.has(p)) return true;
  if (isInside(p, '/users/shared')) return true;
  return home !== '' && p === normalize(home);
}

export function requiresSternWarning(path: string, home: string): boolean {
  if (!path) return false;
  const p = normalize(path);
  if (CLOUD_TEXTS.some((t) => p.includes(t))) return false;
  if ([...SYSTEM_ROOTS, ...LINUX_SYSTEM_ROOTS].some((root) => isInside(p, root))) return true;
  if (home === '') return false;
  const h = normalize(home);
  // The home's Library, and on Linux its settings and application data.
  return [`${h}/library`, `${h}/.config`, `${h}/.local/share`].some((dir) => p === dir || isInside(p, dir));
}

export function isRevealOnly(path: string, sandboxed: boolean | undefined): boolean {
  if (sandboxed !== true || !path) return false;
  const p = path.toLowerCase();
  // Plain text prefixes, as the back end's own check uses them.
  return REVEAL_ONLY_PREFIXES.some((prefix) => p.startsWith(prefix)) || CLOUD_TEXTS.some((t) => p.includes(t));
}

export const isSystemOverheadPath = (path: string) => path === '/[System Overhead]';
export const isOtherAggregatePath = (path: string) => path.endsWith('/[Other]');
