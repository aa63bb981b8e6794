import type { ReactNode } from 'react';
import { translate } from '../i18n';
import type { FileNode, ScanState } from '../core/types';
import { sizeIn } from '../core/sizes';
import { formatSize } from './format';
import { useSizeMeasure } from './useSizeMeasure';
import './bars.css';

/** Two counter-rotating rings: the product mark of the header. */
export function AppLogo() {
  return (
    <div className="app-logo" aria-hidden="true">
      <div className="app-logo__outer" />
      <div className="app-logo__inner" />
    </div>
  );
}

/** The bar above every screen but the welcome screen; it summarises the scan on the results screen. */
export function AppHeader({ scanState, scanResult, extras }: { scanState: ScanState; scanResult: FileNode | undefined; extras?: ReactNode }) {
  const measure = useSizeMeasure();
  if (scanState === 'welcome') return null;
  return (
    <header className="app-header" data-testid="app-header">
      <div className="app-header__brand">
        <AppLogo />
        <span className="app-header__name">Kelvara</span>
      </div>
      {scanState === 'results' && scanResult && (
        <div className="app-header__summary" data-testid="scan-summary">
          <span>{translate('scanned_folder')}</span>
          <span className="app-header__path" title={scanResult.path}>
            {scanResult.path}
          </span>
          <span>{`${translate('total_size')}:`}</span>
          <span className="app-header__total">{formatSize(sizeIn(scanResult, measure))}</span>
          {extras}
        </div>
      )}
    </header>
  );
}
