import type { ErrorEvent } from '@sentry/react';
import { describe, expect, test } from 'vitest';
import scrubCases from '../../tests/host/scrub_cases.json';
import { crashReportFilter, REPORTED_ERRORS_KEY, type FilterableEvent } from './crashReportFilter';
import { prepareEvent } from './crashReporting';
import { identityFromHome, scrubDeep, scrubText } from './scrub';

const error = (type: string, value: string): FilterableEvent => ({ exception: { values: [{ type, value }] } });

describe('crashReportFilter', () => {
  const env = (version = '2026.7.1-beta') => ({ storage: () => localStorage, version, now: () => 1234 });

  test('the same error is sent once per version, and again after an update', () => {
    const e = error('TypeError', 'x is undefined');
    expect(crashReportFilter(e, env())).toBe(true);
    expect(crashReportFilter(e, env())).toBe(false);
    expect(JSON.parse(localStorage.getItem(REPORTED_ERRORS_KEY)!)).toEqual({
      'TypeError:x is undefined': { version: '2026.7.1-beta', timestamp: 1234 },
    });
    expect(crashReportFilter(error('TypeError', 'other'), env())).toBe(true);
    // A new version sends it once more and forgets the older version's entries at that write.
    expect(crashReportFilter(e, env('2026.7.2'))).toBe(true);
    expect(Object.keys(JSON.parse(localStorage.getItem(REPORTED_ERRORS_KEY)!))).toEqual(['TypeError:x is undefined']);
    expect(crashReportFilter(e, env('2026.7.2'))).toBe(false);
  });

  test.each([
    ['no exception and no message', {} as FilterableEvent],
    ['an empty message', { message: '' }],
  ])('%s: always sent', (_, event) => {
    expect(crashReportFilter(event, env())).toBe(true);
    expect(crashReportFilter(event, env())).toBe(true);
  });

  test('key: the type, or "Error", a colon and the message', () => {
    crashReportFilter({ message: 'plain message' }, env());
    crashReportFilter({ exception: { values: [{ value: 'no type' }] } }, env());
    expect(Object.keys(JSON.parse(localStorage.getItem(REPORTED_ERRORS_KEY)!))).toEqual(['Error:plain message', 'Error:no type']);
  });

  test('a broken register counts as empty; no store, or a store that refuses the write, means send', () => {
    localStorage.setItem(REPORTED_ERRORS_KEY, '{not json');
    expect(crashReportFilter(error('E', 'm'), env())).toBe(true);
    expect(crashReportFilter(error('E', 'm'), env())).toBe(false);
    expect(crashReportFilter(error('E', 'm'), { storage: () => undefined })).toBe(true);
    const full = {
      getItem: () => null,
      setItem: () => {
        throw new Error('QuotaExceededError');
      },
    } as unknown as Storage;
    expect(crashReportFilter(error('E', 'n'), { storage: () => full })).toBe(true);
    expect(crashReportFilter(error('E', 'n'), { storage: () => full })).toBe(true);
    const throwing = {
      getItem: () => {
        throw new Error('denied');
      },
    } as unknown as Storage;
    expect(crashReportFilter(error('E', 'o'), { storage: () => throwing })).toBe(true);
  });
});

describe('scrubbing', () => {
  test.each(scrubCases.cases.map((c) => [c.text, c]))('%s', (_, c) => {
    expect(scrubText(c.text, { home: c.home, user: c.user })).toBe(c.expected);
  });

  test('the home folder gives the user name', () => {
    expect(identityFromHome('/home/alice/')).toEqual({ home: '/home/alice', user: 'alice' });
  });

  test('every string of an event, at any depth, errors included; a circular value does not hang', () => {
    const who = { home: '/home/alice', user: 'alice' };
    const data: Record<string, unknown> = { args: ['Failed to open item:', new Error('No such file /home/alice/a b.txt')] };
    data.self = data;
    const out = scrubDeep({ extra: data, tags: { n: 3 } }, who);
    expect(JSON.stringify(out)).not.toContain('alice');
    expect(out.tags.n).toBe(3);
  });

  test('events with paths: a trash error, a scan error, frames and breadcrumbs leave without them', () => {
    const who = { home: '/home/alice', user: 'alice' };
    const event = {
      exception: {
        values: [
          {
            type: 'Error',
            value: 'Failed to move to Trash: Error trashing file /home/alice/Private/letter.pdf: Permission denied',
            stacktrace: { frames: [{ filename: '/home/alice/dev/kelvara/ui/core/AppState.tsx', function: 'scan' }, { filename: 'kelvara://app/assets/index.js' }] },
          },
        ],
      },
      breadcrumbs: [
        { category: 'console', message: 'Failed to scan directory: Error: Failed to read root directory: /media/alice/Disk: Permission denied' },
        { category: 'ui.click', message: 'div.cell[title="letter.pdf"][aria-label=\'Private\']' },
      ],
    };
    const out = prepareEvent(event as unknown as ErrorEvent, who)!;
    expect(JSON.stringify(out)).not.toMatch(/alice|letter|Private/);
    expect(out.exception!.values![0].value).toBe('Failed to move to Trash: Error trashing file <path>: Permission denied');
    expect(out.exception!.values![0].stacktrace!.frames![1].filename).toBe('kelvara://app/assets/index.js');
    expect(out.breadcrumbs![1].message).toBe('div.cell[title][aria-label]');
  });

  // The client writes attribute values between double quotes as they are, without escaping anything.
  test.each([
    ['double quotes', 'span.list-row__label[title="Tom "Secret" Plan.txt"]', 'span.list-row__label[title]'],
    ['a closing bracket', 'div[aria-label="Secret"] draft"][title="x"]', 'div[aria-label][title]'],
    ['a trailing backslash', 'span[title="Secret\\"] > div.row', 'span[title] > div.row'],
    ['a lone quote', 'span[title="Secret " notes"]', 'span[title]'],
  ])('a clicked name with %s leaves without the name', (_, message, expected) => {
    const event = { message: 'boom', breadcrumbs: [{ category: 'ui.click', message }] };
    const out = prepareEvent(event as unknown as ErrorEvent, { home: '', user: '' })!;
    expect(out.breadcrumbs![0].message).toBe(expected);
  });
});
