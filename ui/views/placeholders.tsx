// Plain stand-ins for the results workspace and the duplicate finder until those screens exist.

import { translate } from '../i18n';
import { useAppActions, useAppSelector } from '../core/AppState';
import { GlassPanel } from './chrome';
import { formatSize } from './format';
import { PlusIcon, RefreshIcon } from './icons';
import './screens.css';

export function ResultsPlaceholder() {
  const scanResult = useAppSelector((s) => s.scanResult);
  const scanPath = useAppSelector((s) => s.scanPath);
  const handle = useAppActions();
  const { setScanState } = handle;
  if (!scanResult) return null;
  return (
    <div className="placeholder-screen" data-testid="results-screen">
      <GlassPanel className="placeholder-card">
        <span className="font-mono" data-testid="results-summary">{`${scanResult.name} — ${formatSize(scanResult.size)}`}</span>
        <div className="placeholder-card__actions">
          <button type="button" className="chrome-button" title={translate('rescan')} data-testid="rescan" onClick={() => void handle.startScanWithPath(scanPath)}>
            <RefreshIcon size={14} />
            <span>{translate('rescan')}</span>
          </button>
          <button type="button" className="chrome-button chrome-button--new" title={translate('new_scan')} data-testid="new-scan" onClick={() => setScanState('welcome')}>
            <PlusIcon size={14} />
            <span>{translate('new_scan')}</span>
          </button>
        </div>
      </GlassPanel>
    </div>
  );
}

export function DuplicateFinderPlaceholder() {
  const scanPath = useAppSelector((s) => s.scanPath);
  const { setScanState } = useAppActions();
  return (
    <div className="placeholder-screen" data-testid="duplicate-finder-screen">
      <GlassPanel className="placeholder-card">
        <span>{translate('duplicate_finder')}</span>
        <span className="font-mono">{scanPath}</span>
        <button type="button" className="chrome-button chrome-button--new" data-testid="new-scan" onClick={() => setScanState('welcome')}>
          <PlusIcon size={14} />
          <span>{translate('new_scan')}</span>
        </button>
      </GlassPanel>
    </div>
  );
}
