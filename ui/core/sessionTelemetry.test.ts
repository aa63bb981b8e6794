import { describe, expect, test, vi } from 'vitest';
import {
  attributesFromSystem,
  countryFromLanguageTag,
  createSessionTelemetry,
  fallbackAttributes,
  loadTelemetryInfo,
  metricAttributes,
  sessionMetrics,
  type SessionReport,
  type TelemetryAttributes,
} from './sessionTelemetry';
import type { FileNode } from './types';

const attrs: TelemetryAttributes = { os_version: 'Debian GNU/Linux 12 (bookworm)', device: 'ThinkPad (x86_64)', screen_size: '1920x1080', country: 'DE', language: 'de' };

function node(name: string, is_dir: boolean, size: number, children: FileNode[] | null = null): FileNode {
  return { name, path: `/${name}`, is_dir, size, children, file_type: is_dir ? 'Folder' : 'Other', created: null, modified: null, type_sizes: null, dir_count: null, file_count: null };
}

function setup() {
  let clock = 1000;
  const reports: SessionReport[] = [];
  const session = createSessionTelemetry(
    () => (r) => reports.push(r),
    () => clock,
    attrs,
  );
  return { session, reports, tick: (ms: number) => (clock += ms) };
}

describe('session metrics', () => {
  test('one session ended twice is reported once, with the five metrics and their attributes', () => {
    const { session, reports, tick } = setup();
    session.startSession();
    tick(200);
    session.markScanStarted();
    tick(1500.4);
    session.setBlockedTime(300);
    session.trackDeletion(node('a', true, 5000, [node('b', false, 3000), node('c', true, 2000, [node('d', false, 2000)])]));
    session.trackDeletion(node('e', false, 10));
    session.sendTelemetrySessionEvent('aborted', 'folder', 'menu');
    session.sendTelemetrySessionEvent('completed');
    expect(reports).toHaveLength(1);
    expect(sessionMetrics(reports[0])).toEqual([
      { kind: 'count', name: 'scan_sessions_total', value: 1 },
      { kind: 'distribution', name: 'scan_session_duration_ms', value: 1200, unit: 'millisecond' },
      { kind: 'distribution', name: 'scan_session_deleted_files', value: 3, unit: 'none' },
      { kind: 'distribution', name: 'scan_session_deleted_folders', value: 2, unit: 'none' },
      { kind: 'distribution', name: 'scan_session_deleted_bytes', value: 5010, unit: 'byte' },
    ]);
    expect(metricAttributes(reports[0])).toEqual({ scan_outcome: 'aborted', scan_type: 'folder', scan_trigger: 'menu', ...attrs });
  });

  test('the counters start again at 0 for the next session; defaults are "home" and "button"', () => {
    const { session, reports } = setup();
    session.startSession();
    session.trackDeletion(node('x', false, 1));
    session.sendTelemetrySessionEvent('completed');
    session.startSession();
    session.sendTelemetrySessionEvent('app_closed');
    expect(reports[1]).toMatchObject({ deletedFiles: 0, deletedFolders: 0, deletedBytes: 0, scanType: 'home', triggerSource: 'button' });
  });

  test.each([
    ['blocked longer than elapsed', 1000, 1500, 500, 0],
    ['start time unknown', 0, 0, 0, 0],
    ['rounded to whole ms', 1000, 0, 1250.6, 251],
  ])('duration: %s', (_, start, blocked, end, expected) => {
    const report = { startTime: start, blockedTimeMs: blocked, endTime: end } as SessionReport;
    expect(sessionMetrics({ ...report, deletedFiles: 0, deletedFolders: 0, deletedBytes: 0 })[1].value).toBe(expected);
  });
});

describe('telemetry attributes', () => {
  test.each([
    ['de-DE', 'DE'],
    ['pt-br', 'BR'],
    ['zh-Hant-TW', 'TW'],
    ['en', 'US'],
    ['sr-Latn', 'US'],
    ['es-419', 'US'],
    ['', 'US'],
  ])('%s -> %s', (tag, country) => {
    expect(countryFromLanguageTag(tag)).toBe(country);
  });

  test('fallbacks before the system facts arrive, and the facts once they do', () => {
    const base = fallbackAttributes({ screen: { width: 1440, height: 900 }, systemLanguage: 'fr-CA', language: 'fr' });
    expect(base).toEqual({ os_version: 'Linux Unknown', device: 'PC', screen_size: '1440x900', country: 'CA', language: 'fr' });
    expect(attributesFromSystem({ os_version: '', device_model: 'PC', device_arch: 'aarch64' }, base)).toMatchObject({ os_version: 'Linux Unknown', device: 'PC (aarch64)' });
  });

  test('the five tags are set from the answer, or from the fallbacks when the query fails', async () => {
    const tags: Record<string, string> = {};
    const { session } = setup();
    await loadTelemetryInfo(
      session,
      async () => ({ os_version: 'Fedora Linux 40', device_model: 'XPS 13', device_arch: 'x86_64' }),
      (k, v) => (tags[k] = v),
    );
    expect(tags).toEqual({ ...attrs, os_version: 'Fedora Linux 40', device: 'XPS 13 (x86_64)' });

    const failing = createSessionTelemetry(
      () => undefined,
      () => 0,
      fallbackAttributes({ screen: { width: 1, height: 2 }, systemLanguage: 'en', language: 'en' }),
    );
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fallbackTags: Record<string, string> = {};
    await loadTelemetryInfo(
      failing,
      async () => Promise.reject(new Error('boom')),
      (k, v) => (fallbackTags[k] = v),
    );
    expect(log).toHaveBeenCalledWith('Failed to fetch system telemetry:', expect.any(Error));
    expect(fallbackTags).toEqual({ os_version: 'Linux Unknown', device: 'PC', screen_size: '1x2', country: 'US', language: 'en' });
  });
});
