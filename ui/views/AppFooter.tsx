import { translate } from '../i18n';
import { APP_VERSION, type DiskSpace, type ScanState } from '../core/types';
import { formatSize, freePercent } from './format';
import './bars.css';

/** The disk-free bar below the results screen. */
export function AppFooter({ scanState, diskStats }: { scanState: ScanState; diskStats: DiskSpace | undefined }) {
  if (scanState !== 'results' || !diskStats) return null;
  const percent = freePercent(diskStats);
  return (
    <footer className="app-footer" data-testid="app-footer">
      <div className="app-footer__disk">
        <span className="app-footer__label">{translate('disk_free')}</span>
        <div className="app-footer__track" role="progressbar" aria-label={translate('disk_free')} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
          <div className="app-footer__fill" style={{ width: `${percent}%` }} />
        </div>
        <span className="app-footer__bytes" data-testid="disk-free-bytes">
          {translate('disk_free_bytes', { free: formatSize(diskStats.available), percent, total: formatSize(diskStats.total) })}
        </span>
      </div>
      <span className="app-footer__version">{`Kelvara v${APP_VERSION}`}</span>
    </footer>
  );
}
