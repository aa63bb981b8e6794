// Bookkeeping of the scan session that the scan flow drives: whether a session is open, when it started
// (UI monotonic clock) and how long the scan was blocked on slow listings. Sending the per-session metrics is
// the job of the telemetry client, which plugs in through `setSessionSink`; without one a session still
// opens and closes exactly once, and nothing is sent.

export type SessionOutcome = 'completed' | 'aborted' | 'app_closed';
export type ScanType = 'home' | 'folder' | 'disk';
export type TriggerSource = 'button' | 'menu';

export interface SessionReport {
  outcome: SessionOutcome;
  scanType: ScanType;
  triggerSource: TriggerSource;
  startTime: number;
  blockedTimeMs: number;
  endTime: number;
}

export type SessionSink = (report: SessionReport) => void;

export interface SessionTelemetry {
  activeSessionRef: { current: boolean };
  scanStartTimeRef: { current: number };
  scanBlockedTimeRef: { current: number };
  /** Opens a new session: start time now, blocked time 0. */
  startSession(): void;
  /** "scan-started": the walk itself begins now. */
  markScanStarted(): void;
  setBlockedTime(ms: number): void;
  /** Closes the open session without sending anything (scan without a tree, or failed). */
  markInactive(): void;
  sendTelemetrySessionEvent(outcome: SessionOutcome, scanType?: ScanType, triggerSource?: TriggerSource): void;
}

export function createSessionTelemetry(sink: () => SessionSink | undefined, now: () => number = () => performance.now()): SessionTelemetry {
  const session: SessionTelemetry = {
    activeSessionRef: { current: false },
    scanStartTimeRef: { current: 0 },
    scanBlockedTimeRef: { current: 0 },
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
      try {
        sink()?.({
          outcome,
          scanType,
          triggerSource,
          startTime: session.scanStartTimeRef.current,
          blockedTimeMs: session.scanBlockedTimeRef.current,
          endTime: now(),
        });
      } catch {
        // Telemetry failures are always silent.
      }
    },
  };
  return session;
}

let sessionSink: SessionSink | undefined;

/** The seam where the telemetry client receives finished sessions. */
export function setSessionSink(next: SessionSink | undefined): void {
  sessionSink = next;
}

export function currentSessionSink(): SessionSink | undefined {
  return sessionSink;
}
