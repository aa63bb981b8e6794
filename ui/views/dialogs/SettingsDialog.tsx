// The settings dialog, in a frame of its own: a side bar of sections ("Updates" only when the app may update
// itself, and "Scanning") and the selected section's pane.

import { useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useAppActions, useAppSelector } from '../../core/AppState';
import { dialogLayer } from '../../core/dialogStack';
import { useCloseOnEscape, useDialogFocus, useModals } from '../../core/modal';
import { PREF_KEYS, readAutoUpdate, readExcludePatterns, readIncludeBeta, readOneFileSystem, writeExcludePatterns, writePref } from '../../core/preferences';
import { isUsablePattern } from '../../core/scanOptions';
import { setSizeMeasure, type SizeMeasure } from '../../core/sizes';
import { createManualCheck, isBetaVersion, type CheckResult } from '../../core/settingsFlow';
import { RELEASE_NOTES_URL } from '../../core/siteLinks';
import { updatesComeFromElsewhere } from '../../core/updates';
import { APP_VERSION } from '../../core/version';
import { translate } from '../../i18n';
import { AlertCircleIcon, CheckCircleIcon, CloseIcon, DocumentIcon, HardDriveIcon, RefreshIcon } from '../icons';
import { useSizeMeasure } from '../useSizeMeasure';
import { HistorySettings } from './HistorySettings';
import { SwitchRow } from './SettingsRows';
import './dialogs.css';

type Section = 'updates' | 'scanning';

function ScanningSection() {
  const measure = useSizeMeasure();
  const [oneFs, setOneFs] = useState(readOneFileSystem);
  const [patterns, setPatterns] = useState(readExcludePatterns);
  const [draft, setDraft] = useState('');
  const [invalid, setInvalid] = useState(false);
  const store = (next: string[]) => {
    setPatterns(next);
    writeExcludePatterns(next);
  };
  const add = () => {
    const pattern = draft.trim();
    if (!pattern) return;
    if (!isUsablePattern(pattern)) {
      setInvalid(true);
      return;
    }
    if (!patterns.includes(pattern)) store([...patterns, pattern]);
    setDraft('');
    setInvalid(false);
  };
  const choice = (value: SizeMeasure, key: string) => (
    <button
      type="button"
      role="radio"
      aria-checked={measure === value}
      className={`settings-segment__option${measure === value ? ' settings-segment__option--on' : ''}`}
      data-testid={`settings-size-${value}`}
      onClick={() => setSizeMeasure(value)}
    >
      {translate(key)}
    </button>
  );
  return (
    <>
      <section className="settings-block">
        <h3 className="settings-block__title">{translate('settings_sizes_title')}</h3>
        <div className="settings-segment" role="radiogroup" aria-label={translate('settings_sizes_title')}>
          {choice('logical', 'settings_sizes_logical')}
          {choice('disk', 'settings_sizes_disk')}
        </div>
        <p className="settings-block__desc">{translate('settings_sizes_desc')}</p>
        <SwitchRow
          title={translate('settings_one_fs')}
          desc={translate('settings_one_fs_desc')}
          checked={oneFs}
          onChange={() => {
            setOneFs(!oneFs);
            writePref(PREF_KEYS.oneFileSystem, String(!oneFs));
          }}
          testId="settings-one-fs"
        />
      </section>
      <section className="settings-block">
        <h3 className="settings-block__title">{translate('settings_exclude_title')}</h3>
        <p className="settings-block__desc">{translate('settings_exclude_desc')}</p>
        {patterns.length > 0 && (
          <ul className="settings-patterns" data-testid="settings-patterns">
            {patterns.map((p) => (
              <li key={p} className="settings-patterns__item">
                <span className="font-mono">{p}</span>
                <button
                  type="button"
                  className="settings-patterns__remove"
                  aria-label={`${translate('settings_exclude_remove')} ${p}`}
                  title={translate('settings_exclude_remove')}
                  onClick={() => store(patterns.filter((q) => q !== p))}
                >
                  <CloseIcon size={12} />
                </button>
              </li>
            ))}
          </ul>
        )}
        <form
          className="settings-pattern-form"
          onSubmit={(e) => {
            e.preventDefault();
            add();
          }}
        >
          <input
            className="settings-pattern-input font-mono"
            value={draft}
            placeholder={translate('settings_exclude_placeholder')}
            aria-label={translate('settings_exclude_placeholder')}
            aria-invalid={invalid}
            data-testid="settings-pattern-input"
            onChange={(e) => {
              setDraft(e.target.value);
              setInvalid(false);
            }}
          />
          <button type="submit" className="settings-button settings-button--small" data-testid="settings-pattern-add">
            {translate('settings_exclude_add')}
          </button>
        </form>
        {invalid && (
          <div className="settings-error" role="alert" data-testid="settings-pattern-error">
            <AlertCircleIcon size={14} />
            <span>{translate('settings_exclude_invalid')}</span>
          </div>
        )}
      </section>
      <HistorySettings />
    </>
  );
}

export function SettingsDialog() {
  const isSandboxed = useAppSelector((s) => s.isSandboxed);
  const isPackageManaged = useAppSelector((s) => s.isPackageManaged);
  const { setUpdateInfo, openExternal } = useAppActions();
  const modals = useModals();
  const layer = dialogLayer(modals.stack, 'settings');
  const open = layer !== undefined;
  const [autoUpdate, setAutoUpdate] = useState(readAutoUpdate);
  const [includeBeta, setIncludeBeta] = useState(readIncludeBeta);
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<CheckResult>(undefined);
  const [chosen, setChosen] = useState<Section>('updates');
  const close = () => modals.close('settings');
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

  useCloseOnEscape('settings', open, close);
  const cardRef = useRef<HTMLDivElement>(null);
  const onCardKeyDown = useDialogFocus(open, cardRef);

  if (!open) return null;
  const updatesOffered = updatesComeFromElsewhere(isSandboxed, isPackageManaged) !== true;
  const section: Section = updatesOffered ? chosen : 'scanning';
  const showUpdates = section === 'updates';
  const tab = (id: Section, icon: React.ReactNode, key: string) => (
    <button
      type="button"
      className={`settings-tab${section === id ? ' settings-tab--selected' : ''}`}
      aria-current={section === id ? 'page' : undefined}
      data-testid={`settings-tab-${id}`}
      onClick={() => setChosen(id)}
    >
      {icon}
      <span>{translate(key)}</span>
    </button>
  );
  const toggle = (key: string, value: boolean, set: (v: boolean) => void) => {
    set(!value);
    writePref(key, String(!value));
  };

  return createPortal(
    <div className="settings-overlay" style={{ zIndex: layer }} data-testid="modal-settings" onClick={close}>
      <div ref={cardRef} className="settings-card" role="dialog" aria-modal="true" aria-label={translate('settings')} tabIndex={-1} onKeyDown={onCardKeyDown} onClick={(e) => e.stopPropagation()}>
        <div className="settings-header">
          <h2 className="settings-title">{translate('settings')}</h2>
          <button type="button" className="settings-close" aria-label={translate('close')} data-testid="settings-close" onClick={close}>
            <CloseIcon size={15} />
          </button>
        </div>
        <div className="settings-body">
          <nav className="settings-sidebar" aria-label={translate('aria_settings_sections')}>
            {updatesOffered && tab('updates', <RefreshIcon size={14} />, 'settings_tab_updates')}
            {tab('scanning', <HardDriveIcon size={14} />, 'settings_tab_scanning')}
          </nav>
          <div className="settings-pane">
            {showUpdates && (
              <>
                <div className="settings-version-row">
                  <span>{translate('settings_current_version')}</span>
                  <span className="settings-version">
                    <span className="font-mono" data-testid="settings-version">
                      {APP_VERSION}
                    </span>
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
            {section === 'scanning' && <ScanningSection />}
          </div>
        </div>
      </div>
    </div>,
    document.body,
  );
}
