import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { fileNode, scanTree } from '../test/fakeBackend';
import { AppFooter } from './AppFooter';
import { AppHeader } from './AppHeader';
import { BreadcrumbBar, ItemHoverCard } from './chrome';

describe('breadcrumb bar', () => {
  it('asks for the depth of the clicked entry; the current folder is disabled', () => {
    const onNavigate = vi.fn();
    render(<BreadcrumbBar entries={['/', 'home', 'ada']} onNavigate={onNavigate} testId="crumbs" />);
    fireEvent.click(screen.getByTestId('crumbs-entry-1'));
    fireEvent.click(screen.getByTestId('crumbs-entry-2'));
    expect(onNavigate.mock.calls).toEqual([[1]]);
    expect((screen.getByTestId('crumbs-entry-2') as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('item hover card', () => {
  it('shows size, one-decimal share, counts and only the dates that exist', () => {
    const folder = fileNode({ name: 'docs', path: '/a/docs', is_dir: true, size: 250, dir_count: 2, file_count: 1, modified: Date.UTC(2025, 0, 1) });
    render(<ItemHoverCard node={folder} shownSize={250} folderTotal={2000} />);
    const card = screen.getByRole('tooltip');
    expect(card.textContent).toContain('250\u00a0B');
    expect(card.textContent).toContain('(12.5%)');
    expect(card.textContent).toContain('2 folders, 1 file');
    expect(card.textContent).toContain('Modified');
    expect(card.textContent).not.toContain('Created');
  });

  it('labels the back end aggregate and shows 0 for an empty folder total', () => {
    render(<ItemHoverCard node={fileNode({ name: '[Other]', path: '/a/[Other]', size: 5 })} shownSize={5} folderTotal={0} />);
    const card = screen.getByRole('tooltip');
    expect(card.textContent).toContain('Other');
    expect(card.textContent).toContain('(0%)');
  });
});

describe('header and footer', () => {
  it('header: absent on the welcome screen, summary only on the results screen', () => {
    const tree = scanTree('/data');
    const { rerender } = render(<AppHeader scanState="welcome" scanResult={tree} />);
    expect(screen.queryByTestId('app-header')).toBeNull();
    rerender(<AppHeader scanState="scanning" scanResult={tree} />);
    expect(screen.queryByTestId('scan-summary')).toBeNull();
    rerender(<AppHeader scanState="results" scanResult={tree} />);
    expect(screen.getByTestId('scan-summary').textContent).toBe('Scanned Folder:/dataTotal size:3\u00a0MB');
  });

  it.each([
    [{ total: 500e9, available: 200e9 }, '200\u00a0GB free (40% free) of 500\u00a0GB', '40'],
    [{ total: 0, available: 0 }, '0\u00a0B free (0% free) of 0\u00a0B', '0'],
  ])('footer for %o', (diskStats, text, percent) => {
    render(<AppFooter scanState="results" diskStats={diskStats} />);
    expect(screen.getByTestId('disk-free-bytes').textContent).toBe(text);
    expect(screen.getByRole('progressbar', { name: 'Disk Space:' }).getAttribute('aria-valuenow')).toBe(percent);
    expect(screen.getByText('Kelvara v2026.7.1-beta')).toBeTruthy();
  });

  it('footer: only on the results screen with known disk stats', () => {
    const { rerender } = render(<AppFooter scanState="scanning" diskStats={{ total: 1, available: 1 }} />);
    expect(screen.queryByTestId('app-footer')).toBeNull();
    rerender(<AppFooter scanState="results" diskStats={undefined} />);
    expect(screen.queryByTestId('app-footer')).toBeNull();
  });
});
