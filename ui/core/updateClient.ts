// The client of the back end's update service: the check, and the download-and-install operation whose
// progress arrives on a channel of its own (not as an application event).

import { invokeCommand, listenEvent } from './bridge';

export interface UpdateDescription {
  /** The service's handle for this release; the download names it. */
  rid: number;
  version: string;
  currentVersion: string;
  date: string;
  body: string;
  rawJson: unknown;
}

export type DownloadEvent = { event: 'Started'; data: { contentLength?: number } } | { event: 'Progress'; data: { chunkLength: number } } | { event: 'Finished'; data?: Record<string, never> };

export interface Update extends UpdateDescription {
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void>;
}

export interface UpdateClientDeps {
  invoke: typeof invokeCommand;
  listen: typeof listenEvent;
}

const defaultDeps: UpdateClientDeps = { invoke: invokeCommand, listen: listenEvent };

let channelCounter = 0;

function channelName(): string {
  channelCounter += 1;
  return `update-download-${Date.now().toString(36)}-${channelCounter}`;
}

export function includeBetaHeader(includeBeta: boolean): Record<string, string> {
  return { 'x-include-beta': includeBeta ? 'true' : 'false' };
}

/** Asks the feed for a newer release; null when there is none. Rejects when the feed cannot be read. */
export async function checkForUpdate(includeBeta: boolean, deps: UpdateClientDeps = defaultDeps): Promise<Update | null> {
  const found = await deps.invoke('check_for_update', { headers: includeBetaHeader(includeBeta) });
  if (!found) return null;
  return {
    ...found,
    body: found.body ?? '',
    async downloadAndInstall(onEvent) {
      const channel = channelName();
      const unlisten = deps.listen(channel, ({ payload }) => onEvent(payload as DownloadEvent));
      try {
        await deps.invoke('download_and_install_update', { rid: found.rid, channel });
      } finally {
        unlisten();
      }
    },
  };
}
