// What the header adds about the shown scan: the mark of a saved scan with its date, the offer to compare
// with the previous kept scan, and while comparing the total change with the way to stop.

import { useAppActions, useAppSelector } from '../../core/AppState';
import type { SavedScanInfo } from '../../core/types';
import { translate } from '../../i18n';
import { formatDateTime } from '../format';
import { CloseIcon, RefreshIcon } from '../icons';
import { ChangeText } from './ChangeText';
import './compare.css';

/** A scan named by its date, or by its file when it carries none. */
function scanLabel(scan: SavedScanInfo): string {
  return formatDateTime(scan.taken_at) ?? scan.file.split('/').pop() ?? scan.file;
}

export function ScanHeaderExtras() {
  const savedScan = useAppSelector((s) => s.savedScan);
  const compare = useAppSelector((s) => s.compare);
  const historyHasEarlier = useAppSelector((s) => s.historyHasEarlier);
  const { comparePrevious, stopComparing } = useAppActions();
  const date = savedScan && formatDateTime(savedScan.taken_at);
  return (
    <>
      {savedScan && (
        <span className="header-mark" title={savedScan.file} data-testid="saved-scan-mark">
          {date ? translate('saved_scan_from', { date }) : translate('saved_scan')}
        </span>
      )}
      {compare ? (
        <span className="header-compare" data-testid="compare-total">
          <ChangeText delta={compare.summary.total_delta} showZero />
          <span className="header-compare__since">{translate('compared_with', { date: scanLabel(compare.summary.old) })}</span>
          <button type="button" className="header-button" data-testid="stop-comparing" onClick={stopComparing}>
            <CloseIcon size={12} />
            <span>{translate('stop_comparing')}</span>
          </button>
        </span>
      ) : (
        historyHasEarlier && (
          <button type="button" className="header-button" data-testid="compare-previous" onClick={() => void comparePrevious()}>
            <RefreshIcon size={12} />
            <span>{translate('compare_previous')}</span>
          </button>
        )
      )}
    </>
  );
}
