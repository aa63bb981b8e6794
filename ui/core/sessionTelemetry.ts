// Bookkeeping of the scan session that the scan flow drives: whether a session is open, when it started
// (UI monotonic clock), how long the scan was blocked on slow listings, what was moved to the Trash, and
// the anonymous attributes every metric and crash report carries. Sending the per-session metrics is the
// job of the crash-reporting client, which plugs in through `setSessionSink`; without one a session still
// opens and closes exactly once, and nothing is sent.

import type { FileNode, SystemTelemetryInfo } from './types';

export type SessionOutcome = 'completed' | 'aborted' | 'app_closed';
export type ScanType = 'home' | 'folder' | 'disk';
export type TriggerSource = 'button' | 'menu';

/** Attributes of every metric, also set as tags on every crash report. */
export interface TelemetryAttributes {
  os_version: string;
  device: string;
  screen_size: string;
  country: string;
  language: string;
}

export const UNKNOWN_OS = 'Linux Unknown';
export const UNKNOWN_DEVICE = 'PC';
const DEFAULT_COUNTRY = 'US';

export interface SessionReport {
  outcome: SessionOutcome;
  scanType: ScanType;
  triggerSource: TriggerSource;
  startTime: number;
  blockedTimeMs: number;
  endTime: number;
  deletedFiles: number;
  deletedFolders: number;
  deletedBytes: number;
  attributes: TelemetryAttributes;
}

export type SessionSink = (report: SessionReport) => void;

export interface SessionTelemetry {
  activeSessionRef: { current: boolean };
  scanStartTimeRef: { current: number };
  scanBlockedTimeRef: { current: number };
  telemetryInfoRef: { current: TelemetryAttributes };
  /** Opens a new session: start time now, blocked time 0. */
  startSession(): void;
  /** "scan-started": the walk itself begins now. */
  markScanStarted(): void;
  setBlockedTime(ms: number): void;
  /** Closes the open session without sending anything (scan without a tree, or failed). */
  markInactive(): void;
  sendTelemetrySessionEvent(outcome: SessionOutcome, scanType?: ScanType, triggerSource?: TriggerSource): void;
  /** One top-level item moved to the Trash: its loaded folders and files, and its size once. */
  trackDeletion(node: FileNode): void;
}

/** The region of a language tag ("pt-BR" -> "BR"); "US" when the last part is not a two-letter region. */
export function countryFromLanguageTag(tag: string): string {
  const last = tag.slice(tag.lastIndexOf('-') + 1);
  return tag.includes('-') && /^[A-Za-z]{2}$/.test(last) ? last.toUpperCase() : DEFAULT_COUNTRY;
}

export interface AttributeSources {
  screen: { width: number; height: number };
  systemLanguage: string;
  language: string;
}

export function fallbackAttributes(src: AttributeSources): TelemetryAttributes {
  return {
    os_version: UNKNOWN_OS,
    device: UNKNOWN_DEVICE,
    screen_size: `${src.screen.width}x${src.screen.height}`,
    country: countryFromLanguageTag(src.systemLanguage),
    language: src.language,
  };
}

export function attributesFromSystem(info: SystemTelemetryInfo, base: TelemetryAttributes): TelemetryAttributes {
  return { ...base, os_version: info.os_version || UNKNOWN_OS, device: `${info.device_model} (${info.device_arch})` };
}

const pageAttributeSources = (): AttributeSources => ({
  screen: { width: window.screen?.width ?? 0, height: window.screen?.height ?? 0 },
  systemLanguage: navigator.language ?? '',
  language: '',
});

export function createSessionTelemetry(
  sink: () => SessionSink | undefined,
  now: () => number = () => performance.now(),
  attributes: TelemetryAttributes = fallbackAttributes(pageAttributeSources()),
): SessionTelemetry {
  let deletedFiles = 0;
  let deletedFolders = 0;
  let deletedBytes = 0;
  const session: SessionTelemetry = {
    activeSessionRef: { current: false },
    scanStartTimeRef: { current: 0 },
    scanBlockedTimeRef: { current: 0 },
    telemetryInfoRef: { current: attributes },
    startSession() {
      session.scanStartTimeRef.current = now();
      session.scanBlockedTimeRef.current = 0;
      session.activeSessionRef.current = true;
    },
    markScanStarted() {
      session.scanStartTimeRef.current = now();
    },
    setBlockedTime(ms) {
      session.scanBlockedTimeRef.current = ms;
    },
    markInactive() {
      session.activeSessionRef.current = false;
    },
    sendTelemetrySessionEvent(outcome, scanType = 'home', triggerSource = 'button') {
      if (!session.activeSessionRef.current) return;
      // Closed before anything else so one session is reported once.
      session.activeSessionRef.current = false;
      const report: SessionReport = {
        outcome,
        scanType,
        triggerSource,
        startTime: session.scanStartTimeRef.current,
        blockedTimeMs: session.scanBlockedTimeRef.current,
        endTime: now(),
        deletedFiles,
        deletedFolders,
        deletedBytes,
        attributes: { ...session.telemetryInfoRef.current },
      };
      deletedFiles = deletedFolders = deletedBytes = 0;
      try {
        sink()?.(report);
      } catch {
        // Telemetry failures are always silent.
      }
    },
    trackDeletion(node) {
      const walk = (n: FileNode) => {
        if (n.is_dir) deletedFolders += 1;
        else deletedFiles += 1;
        for (const child of n.children ?? []) walk(child);
      };
      walk(node);
      deletedBytes += node.size;
    },
  };
  return session;
}

export interface MetricRecord {
  kind: 'count' | 'distribution';
  name: string;
  value: number;
  unit?: string;
}

/** The five metrics of one finished session. */
export function sessionMetrics(report: SessionReport): MetricRecord[] {
  const elapsed = report.startTime === 0 ? 0 : Math.round(report.endTime - report.startTime);
  return [
    { kind: 'count', name: 'scan_sessions_total', value: 1 },
    { kind: 'distribution', name: 'scan_session_duration_ms', value: Math.max(0, elapsed - report.blockedTimeMs), unit: 'millisecond' },
    { kind: 'distribution', name: 'scan_session_deleted_files', value: report.deletedFiles, unit: 'none' },
    { kind: 'distribution', name: 'scan_session_deleted_folders', value: report.deletedFolders, unit: 'none' },
    { kind: 'distribution', name: 'scan_session_deleted_bytes', value: report.deletedBytes, unit: 'byte' },
  ];
}

export function metricAttributes(report: SessionReport): Record<string, string> {
  return { scan_outcome: report.outcome, scan_type: report.scanType, scan_trigger: report.triggerSource, ...report.attributes };
}

/**
 * Fills `telemetryInfoRef` from `get_system_telemetry` and sets the five tags; on failure logs it and sets
 * the tags to the values already there (the fallbacks).
 */
export async function loadTelemetryInfo(session: SessionTelemetry, fetchInfo: () => Promise<SystemTelemetryInfo>, setTag: (key: string, value: string) => void): Promise<void> {
  try {
    const info = await fetchInfo();
    session.telemetryInfoRef.current = attributesFromSystem(info, session.telemetryInfoRef.current);
  } catch (err) {
    console.error('Failed to fetch system telemetry:', err);
  }
  for (const [key, value] of Object.entries(session.telemetryInfoRef.current)) setTag(key, value);
}

/** The active UI language: attribute and tag. */
export function setTelemetryLanguage(session: SessionTelemetry, code: string, setTag: (key: string, value: string) => void): void {
  session.telemetryInfoRef.current = { ...session.telemetryInfoRef.current, language: code };
  setTag('language', code);
}

let sessionSink: SessionSink | undefined;

/** The seam where the telemetry client receives finished sessions. */
export function setSessionSink(next: SessionSink | undefined): void {
  sessionSink = next;
}

export function currentSessionSink(): SessionSink | undefined {
  return sessionSink;
}
