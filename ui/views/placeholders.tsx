// A plain stand-in for the results workspace until that screen exists.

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
