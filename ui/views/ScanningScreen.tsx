import { translate } from '../i18n';
import { useAppActions, useAppSelector, useScanProgress } from '../core/AppState';
import { detectCloudProvider } from '../core/cloud';
import type { ScanProgress } from '../core/types';
import { formatCount, formatSize } from './format';
import { RefreshIcon, WarningIcon } from './icons';
import './screens.css';

/** Share of top-level entries finished, in per cent; 0 while the total is unknown. */
export function topLevelPercent(progress: ScanProgress): number {
  if (!progress.top_level_total) return 0;
  return Math.min(100, (progress.top_level_done / progress.top_level_total) * 100);
}

export function ScanningScreen() {
  const progress = useScanProgress();
  const scanPath = useAppSelector((s) => s.scanPath);
  const handle = useAppActions();
  const provider = scanPath ? detectCloudProvider(scanPath) : undefined;
  const percent = topLevelPercent(progress);
  return (
    <div className="scanning-screen" data-testid="scanning-screen">
      <div className="scanning-card">
        <div className="scanning-status">
          <RefreshIcon size={20} />
          <span className="scanning-status__text">{translate('scanning_disk')}</span>
        </div>
        {scanPath && (
          <div className="scanning-target">
            <div className="scanning-target__label">{translate('scanned_folder')}</div>
            <div className="scanning-target__path" title={scanPath} data-testid="scan-target">
              {scanPath}
            </div>
          </div>
        )}
        {provider && (
          <div className="cloud-warning" role="status" data-testid="cloud-warning">
            <WarningIcon size={16} />
            <span>{translate('cloud_storage_warning', { provider })}</span>
          </div>
        )}
        <div>
          <div
            className="scan-progress__track"
            role="progressbar"
            aria-label={translate('scanning_disk')}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.round(percent)}
            data-testid="scan-progress"
          >
            <div className="scan-progress__fill" style={{ width: `${percent}%` }} />
          </div>
          <div className="scan-progress__counts">
            <span>{translate('items_processed')}</span>
            <span data-testid="top-level-count">{`${progress.top_level_done} / ${progress.top_level_total}`}</span>
          </div>
        </div>
        <div className="scan-stats">
          <StatCard label={translate('files_found')} testId="files-found" value={formatCount(progress.files_scanned)} />
          <StatCard label={translate('space_computed')} testId="space-computed" value={formatSize(progress.bytes_scanned)} />
        </div>
        <button type="button" className="cancel-scan" data-testid="cancel-scan" onClick={() => void handle.cancelScan()}>
          {translate('cancel_scan')}
        </button>
      </div>
    </div>
  );
}

function StatCard({ label, value, testId }: { label: string; value: string; testId: string }) {
  return (
    <div className="scan-stat">
      <div className="scan-stat__label">{label}</div>
      <div className="scan-stat__value" data-testid={testId}>
        {value}
      </div>
    </div>
  );
}
