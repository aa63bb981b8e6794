// The settings dialog, in a frame of its own: a side bar of sections (only "Updates" today, and only when
// the app may update itself) and the selected section's pane.

import { useEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useAppActions, useAppSelector } from '../../core/AppState';
import { dialogLayer } from '../../core/dialogStack';
import { useDialogFocus, useModals } from '../../core/modal';
import { PREF_KEYS, readAutoUpdate, readIncludeBeta, writePref } from '../../core/preferences';
import { createManualCheck, isBetaVersion, type CheckResult } from '../../core/settingsFlow';
import { RELEASE_NOTES_URL } from '../../core/siteLinks';
import { updatesComeFromElsewhere } from '../../core/updates';
import { APP_VERSION } from '../../core/version';
import { translate } from '../../i18n';
import { AlertCircleIcon, CheckCircleIcon, CloseIcon, DocumentIcon, RefreshIcon } from '../icons';
import { openExternal } from './AboutDialog';
import './dialogs.css';

function Switch({ checked, onChange, label, testId }: { checked: boolean; onChange(): void; label: string; testId: string }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      className={`settings-switch${checked ? ' settings-switch--on' : ''}`}
      data-testid={testId}
      onClick={onChange}
    >
      <span className="settings-switch__thumb" />
    </button>
  );
}

function SwitchRow(props: { title: string; desc: string; checked: boolean; onChange(): void; testId: string }) {
  return (
    <div className="settings-row">
      <div className="settings-row__text">
        <div className="settings-row__title">{props.title}</div>
        <div className="settings-row__desc">{props.desc}</div>
      </div>
      <Switch checked={props.checked} onChange={props.onChange} label={props.title} testId={props.testId} />
    </div>
  );
}

export function SettingsDialog() {
  const isSandboxed = useAppSelector((s) => s.isSandboxed);
  const isPackageManaged = useAppSelector((s) => s.isPackageManaged);
  const { setUpdateInfo } = useAppActions();
  const modals = useModals();
  const layer = dialogLayer(modals.stack, 'settings');
  const open = layer !== undefined;
  const [autoUpdate, setAutoUpdate] = useState(readAutoUpdate);
  const [includeBeta, setIncludeBeta] = useState(readIncludeBeta);
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<CheckResult>(undefined);
  const closeRef = useRef(() => modals.close('settings'));
  closeRef.current = () => modals.close('settings');
  const openUpdateRef = useRef((_: Parameters<typeof setUpdateInfo>[0]) => {});
  openUpdateRef.current = (update) => {
    setUpdateInfo(update);
    modals.close('settings');
    modals.open('update');
  };

  const runCheck = useMemo(
    () =>
      createManualCheck({
        check: (beta) => import('../../core/updateClient').then((m) => m.checkForUpdate(beta)),
        now: () => Date.now(),
        delay: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
        setChecking,
        setResult,
        onUpdate: (u) => openUpdateRef.current(u),
      }),
    [],
  );

  const { registerCloser } = modals;
  useEffect(() => {
    if (!open) return;
    return registerCloser('settings', () => closeRef.current());
  }, [open, registerCloser]);
  const cardRef = useRef<HTMLDivElement>(null);
  const onCardKeyDown = useDialogFocus(open, cardRef);

  if (!open) return null;
  const showUpdates = updatesComeFromElsewhere(isSandboxed, isPackageManaged) !== true;
  const toggle = (key: string, value: boolean, set: (v: boolean) => void) => {
    set(!value);
    writePref(key, String(!value));
  };

  return createPortal(
    <div className="settings-overlay" style={{ zIndex: layer }} data-testid="modal-settings" onClick={() => closeRef.current()}>
      <div ref={cardRef} className="settings-card" role="dialog" aria-modal="true" aria-label={translate('settings')} tabIndex={-1} onKeyDown={onCardKeyDown} onClick={(e) => e.stopPropagation()}>
        <div className="settings-header">
          <h2 className="settings-title">{translate('settings')}</h2>
          <button type="button" className="settings-close" aria-label={translate('close')} data-testid="settings-close" onClick={() => closeRef.current()}>
            <CloseIcon size={15} />
          </button>
        </div>
        <div className="settings-body">
          <nav className="settings-sidebar" aria-label={translate('aria_settings_sections')}>
            {showUpdates && (
              <button type="button" className="settings-tab settings-tab--selected" aria-current="page" data-testid="settings-tab-updates">
                <RefreshIcon size={14} />
                <span>{translate('settings_tab_updates')}</span>
              </button>
            )}
          </nav>
          <div className="settings-pane">
            {showUpdates && (
              <>
                <div className="settings-version-row">
                  <span>{translate('settings_current_version')}</span>
                  <span className="settings-version">
                    <span className="font-mono" data-testid="settings-version">{APP_VERSION}</span>
                    {isBetaVersion(APP_VERSION) && <span className="settings-beta-pill">BETA</span>}
                  </span>
                </div>
                <section className="settings-block">
                  <h3 className="settings-block__title">{translate('settings_updates_title')}</h3>
                  <SwitchRow
                    title={translate('settings_auto_update')}
                    desc={translate('settings_auto_update_desc')}
                    checked={autoUpdate}
                    onChange={() => toggle(PREF_KEYS.autoUpdate, autoUpdate, setAutoUpdate)}
                    testId="settings-auto-update"
                  />
                  <SwitchRow
                    title={translate('settings_include_beta')}
                    desc={translate('settings_include_beta_desc')}
                    checked={includeBeta}
                    onChange={() => toggle(PREF_KEYS.includeBeta, includeBeta, setIncludeBeta)}
                    testId="settings-include-beta"
                  />
                  <div>
                    <button
                      type="button"
                      className={`settings-button${checking ? ' settings-button--checking' : ''}`}
                      disabled={checking}
                      data-testid="settings-check"
                      onClick={() => void runCheck(includeBeta)}
                    >
                      <RefreshIcon size={13} className={checking ? 'settings-spin' : undefined} />
                      <span className="settings-button__labels">
                        <span className={checking ? 'settings-label--hidden' : undefined}>{translate('settings_check_update')}</span>
                        <span className={checking ? undefined : 'settings-label--hidden'}>{translate('settings_checking_update')}</span>
                      </span>
                    </button>
                  </div>
                  {result === 'up-to-date' && (
                    <div className="settings-up-to-date" data-testid="settings-up-to-date">
                      <CheckCircleIcon size={13} />
                      <span>{translate('settings_up_to_date')}</span>
                    </div>
                  )}
                </section>
                <section className="settings-block">
                  <h3 className="settings-block__title">{translate('settings_download_title')}</h3>
                  <p className="settings-block__desc">{translate('settings_download_desc')}</p>
                  <div>
                    <button type="button" className="settings-button" data-testid="settings-release-notes" onClick={() => openExternal(RELEASE_NOTES_URL)}>
                      <DocumentIcon size={13} />
                      <span>{translate('settings_view_releases')}</span>
                    </button>
                  </div>
                </section>
                {result === 'error' && (
                  <div className="settings-error" role="alert" data-testid="settings-error">
                    <AlertCircleIcon size={14} />
                    <span>{translate('settings_update_error')}</span>
                  </div>
                )}
              </>
            )}
          </div>
        </div>
      </div>
    </div>,
    document.body,
  );
}
