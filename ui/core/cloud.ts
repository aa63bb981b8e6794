// Names the cloud-storage provider that syncs a path, so the scanning screen can warn that it may be slow.

export function detectCloudProvider(path: string): string | undefined {
  const p = path.toLowerCase();
  if (p.includes('/library/cloudstorage/')) {
    if (p.includes('/google')) return 'Google Drive';
    if (p.includes('/dropbox')) return 'Dropbox';
    if (p.includes('/onedrive')) return 'OneDrive';
    if (p.includes('/box')) return 'Box';
    return 'Cloud Storage';
  }
  if (p.includes('/library/mobile documents') || p.includes('/icloud/') || p.endsWith('/icloud')) return 'iCloud';
  if (p.includes('/google drive/') || p.endsWith('/google drive') || p.includes('googledrive')) return 'Google Drive';
  if (p.includes('/dropbox/') || p.endsWith('/dropbox')) return 'Dropbox';
  if (p.includes('/onedrive/') || p.endsWith('/onedrive')) return 'OneDrive';
  if (p.includes('/box/') || p.endsWith('/box')) return 'Box';
  return undefined;
}
