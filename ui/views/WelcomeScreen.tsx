import { useRef, type MouseEvent, type ReactNode } from 'react';
import { translate } from '../i18n';
import { useAppActions, useAppSelector } from '../core/AppState';
import { useModals } from '../core/modal';
import { messageText } from '../core/scanErrors';
import type { DiskSpace } from '../core/types';
import { formatSize, freePercent } from './format';
import { CopyIcon, GearIcon, HardDriveIcon, HouseIcon, OpenFolderIcon } from './icons';
import logoUrl from '../../assets/logo.svg';
import './screens.css';

function DiskWidget({ stats }: { stats: DiskSpace | undefined }) {
  const free = stats ? freePercent(stats) : undefined;
  const used = free === undefined ? 0 : 100 - free;
  return (
    <div className="disk-widget" data-testid="disk-widget">
      <div className="disk-widget__title">
        <span>{translate('disk_free')}</span>
        <span className="disk-widget__free" data-testid="disk-free">
          {free === undefined ? translate('loading') : `${free}% ${translate('free').toLowerCase()}`}
        </span>
      </div>
      <div className="disk-widget__track">
        <div className="disk-widget__fill" data-testid="disk-used-bar" style={{ width: `${used}%` }} />
      </div>
      <div className="disk-widget__stats" data-testid="disk-stats">
        {stats ? (
          <>
            <span>{`${formatSize(stats.total - stats.available)} ${translate('disk_used')}`}</span>
            <span>{`${formatSize(stats.total)} ${translate('disk_total')}`}</span>
          </>
        ) : (
          <span>{translate('loading_storage_info')}</span>
        )}
      </div>
    </div>
  );
}

function ActionButton({
  variant,
  icon,
  label,
  title,
  testId,
  onClick,
}: {
  variant?: 'dark-purple' | 'dark-cyan' | 'plain';
  icon: ReactNode;
  label: string;
  title?: string;
  testId: string;
  onClick(): void;
}) {
  return (
    <button type="button" className={`welcome-button${variant ? ` welcome-button--${variant}` : ''}`} title={title} data-testid={testId} onClick={onClick}>
      {icon}
      <span>{label}</span>
    </button>
  );
}

export function WelcomeScreen() {
  const handle = useAppActions();
  const isSandboxed = useAppSelector((s) => s.isSandboxed);
  const error = useAppSelector((s) => s.error);
  const diskStats = useAppSelector((s) => s.diskStats);
  const hasResult = useAppSelector((s) => s.scanResult !== undefined);
  const previousScanState = useAppSelector((s) => s.previousScanState);
  const modals = useModals();
  const cardRef = useRef<HTMLDivElement>(null);

  const fromButton = (action: () => Promise<void>) => () => {
    handle.setTriggerSource('button');
    void action();
  };

  const onScreenClick = (e: MouseEvent) => {
    if (cardRef.current?.contains(e.target as Node)) return;
    if (hasResult && previousScanState) handle.setScanState(previousScanState);
  };

  const selectFolder = (
    <ActionButton key="folder" variant="dark-purple" icon={<OpenFolderIcon size={18} />} label={translate('select_folder')} testId="select-folder" onClick={fromButton(handle.selectDirectory)} />
  );
  const duplicates = (
    <ActionButton
      key="dup"
      variant="dark-cyan"
      icon={<CopyIcon size={18} color="var(--accent-cyan)" />}
      label={translate('duplicate_finder')}
      title={translate('duplicate_finder_desc')}
      testId="duplicate-finder"
      onClick={() => void handle.selectCleanup('duplicate-finder')}
    />
  );
  const buttons =
    isSandboxed === true
      ? [selectFolder, duplicates]
      : [
          <ActionButton key="home" icon={<HouseIcon size={18} color="var(--accent-cyan)" />} label={translate('scan_home')} testId="scan-home" onClick={fromButton(handle.scanHome)} />,
          selectFolder,
          <ActionButton key="disk" variant="plain" icon={<HardDriveIcon size={18} />} label={translate('scan_disk')} testId="scan-disk" onClick={fromButton(handle.scanWholeDisk)} />,
          duplicates,
        ];

  return (
    <div className="welcome-screen" data-testid="welcome-screen" onClick={onScreenClick}>
      <div className="welcome-card" ref={cardRef}>
        <div className="welcome-header">
          <div className="welcome-logo">
            <img src={logoUrl} alt={translate('logo_alt')} draggable={false} />
          </div>
          <div className="welcome-heading">
            <h1 className="welcome-title">Kelvara</h1>
            <p className="welcome-tagline">{translate('welcome_tagline')}</p>
          </div>
          <button type="button" className="welcome-settings" data-testid="open-settings" onClick={() => modals.open('settings')}>
            <GearIcon size={14} />
            <span>{translate('settings')}</span>
          </button>
        </div>
        <DiskWidget stats={diskStats} />
        <div className="welcome-actions">{buttons}</div>
        {error && (
          <div className="welcome-error" role="alert" data-testid="welcome-error">
            {messageText(error)}
          </div>
        )}
      </div>
    </div>
  );
}
