// The UI's crash reporting: the Sentry browser client with the project's endpoint (a build setting), the
// environment the back end names, the release, and one gate every event passes before it leaves: the
// once-per-version filter, then scrubbing. Finished scan sessions go out as five metrics.

import * as Sentry from '@sentry/react';
import { NO_BRIDGE_TEXT } from './bridge';
import { crashReportFilter } from './crashReportFilter';
import { installCrashReporter } from './reporting';
import { identityFromHome, scrubDeep, type Identity } from './scrub';
import { metricAttributes, sessionMetrics, setSessionSink, type SessionReport } from './sessionTelemetry';
import { APP_VERSION } from './version';

export const UI_SENTRY_DSN: string = import.meta.env.VITE_SENTRY_DSN ?? '';
export const RELEASE_NAME = `kelvara@${APP_VERSION}`;

// Click and input breadcrumbs name the element with some of its attributes (title, aria-label, alt),
// which may hold a file name: only the attribute names stay. The client quotes values without escaping
// them, so a value ends only where the next attribute, the next element or the text begins.
function withoutAttributeValues(selector: string): string {
  return selector.replace(/\[([\w:-]+)=(["'])[\s\S]*?\2\](?=\[|\s>\s|$)/g, '[$1]');
}

/** What leaves the machine for an event about to be sent, or null when it has been sent before. */
export function prepareEvent<E extends Sentry.ErrorEvent>(event: E, who: Identity): E | null {
  if (!crashReportFilter(event)) return null;
  for (const crumb of event.breadcrumbs ?? []) {
    if (crumb.category?.startsWith('ui.') && crumb.message) crumb.message = withoutAttributeValues(crumb.message);
  }
  return scrubDeep(event, who);
}

export function sendSessionMetrics(report: SessionReport): void {
  const attributes = metricAttributes(report);
  for (const m of sessionMetrics(report)) {
    if (m.kind === 'count') Sentry.metrics.count(m.name, m.value, { attributes });
    else Sentry.metrics.distribution(m.name, m.value, { unit: m.unit, attributes });
  }
}

export interface CrashReportingOptions {
  dsn: string;
  environment: string;
  identity: () => Identity;
  /** Tests only: where envelopes go instead of the network. */
  transport?: Sentry.BrowserOptions['transport'];
}

export function initCrashReporting(options: CrashReportingOptions): void {
  Sentry.init({
    dsn: options.dsn,
    environment: options.environment,
    release: RELEASE_NAME,
    sampleRate: 1.0,
    // No release-health sessions.
    integrations: (defaults) => defaults.filter((i) => i.name !== 'BrowserSession'),
    beforeSend: (event) => prepareEvent(event, options.identity()),
    ...(options.transport ? { transport: options.transport } : {}),
  });
  installCrashReporter({
    captureException: (error) => Sentry.captureException(error),
    setTag: (key, value) => Sentry.setTag(key, value),
  });
  setSessionSink(sendSessionMetrics);
}

interface CallInterface {
  postMessage(message: unknown): unknown;
}

function callInterface(): CallInterface | undefined {
  const handler = window.webkit?.messageHandlers?.kelvara;
  return handler && typeof handler.postMessage === 'function' ? handler : undefined;
}

/** Started by the UI entry in the background; always ends with the client initialised. */
export async function startCrashReporting(dsn: string = UI_SENTRY_DSN): Promise<void> {
  let environment = 'production';
  let who: Identity = { home: '', user: '' };
  const bridge = callInterface();
  if (!bridge) {
    console.error('Failed to load the bridge for crash reporting:', NO_BRIDGE_TEXT);
  } else {
    try {
      environment = String(await bridge.postMessage({ cmd: 'get_sentry_environment', args: {} }));
    } catch (err) {
      console.error('Failed to retrieve Sentry environment:', err);
    }
    // Reports name no one: the home folder and the user name in it are scrubbed too.
    try {
      who = identityFromHome(String(await bridge.postMessage({ cmd: 'get_home_dir', args: {} })));
    } catch {
      // Paths are still scrubbed by their shape.
    }
  }
  initCrashReporting({ dsn, environment, identity: () => who });
}
