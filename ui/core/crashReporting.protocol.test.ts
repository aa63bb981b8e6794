// The UI's crash reporting against a local capture server that plays the Sentry service, over the SDK's
// own network transport: errors pass the once-per-version filter and leave scrubbed, a finished scan
// session leaves as five metrics. Nothing here talks to anything but 127.0.0.1.
import { parseEnvelope } from '@sentry/core';
import * as Sentry from '@sentry/react';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { initCrashReporting, RELEASE_NAME } from './crashReporting';
import { reportError, setReportTag } from './reporting';
import { createSessionTelemetry, currentSessionSink, loadTelemetryInfo } from './sessionTelemetry';

interface Item {
  header: Record<string, unknown>;
  payload: Record<string, unknown>;
}

const received: Item[] = [];
let server: http.Server;

function itemsOf(body: Buffer): Item[] {
  const [, items] = parseEnvelope(new Uint8Array(body));
  return items.map(([header, payload]) => ({
    header: header as Record<string, unknown>,
    payload: (payload instanceof Uint8Array ? JSON.parse(new TextDecoder().decode(payload)) : payload) as Record<string, unknown>,
  }));
}

const ofType = (type: string) => received.filter((i) => i.header.type === type);

beforeAll(async () => {
  server = http.createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      received.push(...itemsOf(Buffer.concat(chunks)));
      res.writeHead(200, { 'access-control-allow-origin': '*' });
      res.end('{}');
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  initCrashReporting({
    dsn: `http://uikey@127.0.0.1:${port}/11`,
    environment: 'beta',
    identity: () => ({ home: '/home/alice', user: 'alice' }),
  });
});

afterAll(async () => {
  await Sentry.close(2000);
  server.close();
});

describe('UI crash reporting over the Sentry protocol', () => {
  test('the same error thrown twice arrives once, tagged and without the path it carried', async () => {
    const session = createSessionTelemetry(currentSessionSink, () => 0, { os_version: 'Linux Unknown', device: 'PC', screen_size: '1x1', country: 'US', language: 'en' });
    await loadTelemetryInfo(session, async () => ({ os_version: 'Debian GNU/Linux 12 (bookworm)', device_model: 'Standard PC', device_arch: 'x86_64' }), setReportTag);
    const button = document.createElement('button');
    document.body.append(button);
    button.addEventListener('click', () => {
      throw new Error('Failed to move to Trash: Error trashing file /home/alice/Private/letter.pdf: Permission denied');
    });
    // Thrown from an event handler: the client's global error handler reports it.
    vi.spyOn(console, 'error').mockImplementation(() => {});
    button.click();
    button.click();
    reportError(new TypeError('Directory not found or scan not initialized'));
    await Sentry.flush(5000);

    const events = ofType('event').map((i) => i.payload);
    expect(events.map((e) => (e.exception as { values: Array<{ value: string }> }).values[0].value)).toEqual([
      'Failed to move to Trash: Error trashing file <path>: Permission denied',
      'Directory not found or scan not initialized',
    ]);
    expect(events[0]).toMatchObject({
      release: RELEASE_NAME,
      environment: 'beta',
      tags: { os_version: 'Debian GNU/Linux 12 (bookworm)', device: 'Standard PC (x86_64)', screen_size: '1x1', country: 'US', language: 'en' },
    });
    expect(JSON.stringify(received)).not.toMatch(/alice|letter|Private/);
    expect(ofType('session')).toEqual([]);
  });

  test('a scan session ended twice sends the five metrics once, with their attributes', async () => {
    let clock = 100;
    const session = createSessionTelemetry(currentSessionSink, () => clock, {
      os_version: 'Debian GNU/Linux 12 (bookworm)',
      device: 'PC (x86_64)',
      screen_size: '1920x1080',
      country: 'DE',
      language: 'de',
    });
    session.startSession();
    clock += 2500;
    session.setBlockedTime(500);
    session.sendTelemetrySessionEvent('completed', 'disk', 'menu');
    session.sendTelemetrySessionEvent('aborted');
    await Sentry.flush(5000);

    const metrics = ofType('trace_metric').flatMap((i) => (i.payload as { items: Array<Record<string, unknown>> }).items);
    expect(metrics.map((m) => [m.name, m.type, m.value, m.unit])).toEqual([
      ['scan_sessions_total', 'counter', 1, undefined],
      ['scan_session_duration_ms', 'distribution', 2000, 'millisecond'],
      ['scan_session_deleted_files', 'distribution', 0, 'none'],
      ['scan_session_deleted_folders', 'distribution', 0, 'none'],
      ['scan_session_deleted_bytes', 'distribution', 0, 'byte'],
    ]);
    for (const m of metrics) {
      expect(m.attributes).toMatchObject({
        scan_outcome: { value: 'completed' },
        scan_type: { value: 'disk' },
        scan_trigger: { value: 'menu' },
        os_version: { value: 'Debian GNU/Linux 12 (bookworm)' },
        device: { value: 'PC (x86_64)' },
        screen_size: { value: '1920x1080' },
        country: { value: 'DE' },
        language: { value: 'de' },
      });
    }
  });
});
