// The duplicate finder: searches one folder, shows the groups of identical files, keeps one original of
// each with the smart selection and moves the selected copies to the Trash, never every copy of a group.

import { useEffect, useMemo, useSyncExternalStore } from 'react';
import { translate } from '../../i18n';
import { ModalActions, ModalBody, ModalCancelButton, ModalConfirmButton, ModalFrame, ModalHeader, useModals } from '../../core/modal';
import { duplicateFinderView, type DuplicateFinder } from '../../core/state/duplicateFinder';
import { minSizeSteps } from '../../core/state/duplicates';
import { formatSize } from '../format';
import { CheckIcon, InfoIcon, OpenFolderIcon, PlusIcon, RefreshIcon, SparklesIcon, SquareIcon, TrashIcon } from '../icons';
import { DuplicateGroupList } from './DuplicateGroupList';
import { DuplicateItemMenu } from './DuplicateItemMenu';
import './duplicates.css';

const DIALOG_ID = 'duplicates-trash';

export function DuplicateFinderScreen({ finder }: { finder: DuplicateFinder }) {
  const state = useSyncExternalStore(finder.store.subscribe, finder.store.get);
  const view = useMemo(() => duplicateFinderView(), []);
  const { split, totals } = view(state);
  const { path, loading, comparing, totalMatches, selected, stepIdx, expanded, menu, singleFile, showConfirm } = state;
  const actions = finder.actions;

  useEffect(() => finder.start(), [finder]);

  useEffect(() => {
    if (!menu) return;
    window.addEventListener('click', actions.closeMenu);
    return () => window.removeEventListener('click', actions.closeMenu);
  }, [menu, actions]);

  const step = minSizeSteps[stepIdx];
  const confirmOpen = showConfirm || singleFile !== undefined;

  return (
    <div className="dup-screen" data-testid="duplicate-finder-screen">
      <div className="dup-header">
        <div className="dup-header__folder">
          <span>{translate('in_folder')}:</span>
          <span className="dup-header__path font-mono" title={path} data-testid="dup-folder">
            {path || translate('whole_scanned_area_default')}
          </span>
          <button type="button" className="chrome-button chrome-button--small" data-testid="dup-select-folder" onClick={() => void actions.selectFolder()}>
            <OpenFolderIcon size={14} />
            <span>{translate('select_folder_btn')}</span>
          </button>
        </div>
        <div className="dup-header__actions">
          {!loading && totalMatches > 0 && (
            <label className="dup-slider">
              <span>
                {translate('min_size')}:{' '}
                <b className="font-mono" data-testid="dup-min-size">
                  {step.label}
                </b>
              </span>
              <input type="range" min={0} max={minSizeSteps.length - 1} step={1} value={stepIdx} data-testid="dup-min-size-slider" onChange={(e) => actions.setStep(Number(e.target.value))} />
            </label>
          )}
          <button type="button" className="chrome-button chrome-button--small" data-testid="dup-rescan" onClick={() => void actions.rescan()}>
            <RefreshIcon size={14} />
            <span>{translate('rescan')}</span>
          </button>
          <button type="button" className="chrome-button chrome-button--small chrome-button--new" data-testid="new-scan" onClick={actions.leave}>
            <PlusIcon size={14} />
            <span>{translate('new_scan')}</span>
          </button>
        </div>
      </div>

      <h1 className="dup-title">{translate('duplicate_finder')}</h1>
      <p className="dup-desc">{translate('duplicate_finder_desc')}</p>

      {loading ? (
        <div className="dup-loading" data-testid="dup-loading" role="status">
          <RefreshIcon size={36} className="dup-spin" color="#06b6d4" />
          <span>{translate(comparing ? 'comparing_files' : 'scanning_disk')}</span>
          <div className="dup-busy-bar" aria-hidden="true">
            <div className="dup-busy-bar__fill" />
          </div>
        </div>
      ) : split.visible.length === 0 ? (
        <div className="dup-empty" data-testid="dup-empty">
          <InfoIcon size={48} style={{ opacity: 0.35 }} />
          {totals.filteredFilesCount > 0 ? (
            <>
              <span>{translate('no_duplicates_above_min_size', { minSize: step.label, count: totals.filteredFilesCount })}</span>
              <button type="button" className="dup-link-button" data-testid="dup-clear-filter" onClick={() => actions.setStep(0)}>
                {translate('clear_filter')}
              </button>
            </>
          ) : (
            <span>{translate('no_duplicates_found')}</span>
          )}
        </div>
      ) : (
        <div className="dup-workspace">
          {state.success && (
            <div className="dup-banner dup-banner--success" data-testid="dup-success">
              {translate(state.success)}
            </div>
          )}
          {state.warning && (
            <div className="dup-banner dup-banner--warning" role="alert" data-testid="dup-warning">
              {translate(state.warning)}
            </div>
          )}
          <div className="dup-toolbar">
            <button type="button" className="chrome-button dup-smart" data-testid="dup-smart-select" onClick={actions.autoSelect}>
              <CheckIcon size={14} />
              <span>{translate('smart_select_duplicates')}</span>
            </button>
            <button type="button" className="chrome-button" data-testid="dup-unselect-all" disabled={totals.selectedCount === 0} onClick={actions.unselectAll}>
              <SquareIcon size={14} />
              <span>{translate('unselect_all')}</span>
            </button>
            <div className="dup-savings" data-testid="dup-savings">
              <SparklesIcon size={14} className="dup-pulse" />
              <span>
                {translate('potential_savings')}: <b>{formatSize(totals.totalWastedSpace)}</b>
              </span>
            </div>
          </div>
          <DuplicateGroupList
            groups={split.visible}
            selected={selected}
            expanded={expanded}
            isProtected={actions.isProtected}
            onToggleFile={actions.toggleFile}
            onToggleGroup={actions.toggleGroup}
            onExpand={actions.expand}
            onReveal={actions.reveal}
            onMenu={actions.openMenu}
          />
          <div className="dup-actionbar">
            {totalMatches > 200 && (
              <span className="dup-top-notice" data-testid="dup-top-notice">
                {translate('viewing_top_matches', { limit: 200, total: totalMatches })}
              </span>
            )}
            <div className="dup-stat">
              <span className="dup-stat__label">{translate('selected_to_remove')}</span>
              <span className="dup-stat__value font-mono" data-testid="dup-selected-count">
                {totals.selectedCount === 1 ? translate('file_count_single') : translate('files_count', { count: totals.selectedCount })}
              </span>
            </div>
            <div className="dup-stat">
              <span className="dup-stat__label">{translate('reclaimable_space')}</span>
              <span className="dup-stat__value dup-stat__value--cyan font-mono" data-testid="dup-reclaimable">
                {formatSize(totals.totalSelectedSize)}
              </span>
            </div>
            {totals.totalFilteredSize > 0 && (
              <div className="dup-stat">
                <span className="dup-stat__label">{translate('smaller_files_filtered', { count: totals.filteredFilesCount })}</span>
                <span className="dup-stat__value font-mono">{formatSize(totals.totalFilteredSize)}</span>
              </div>
            )}
            <button type="button" className="dup-trash-button" data-testid="dup-move-to-trash" disabled={totals.selectedCount === 0} onClick={actions.requestClean}>
              <TrashIcon size={16} />
              <span>{translate('move_selected_to_trash')}</span>
            </button>
          </div>
        </div>
      )}

      {menu && <DuplicateItemMenu request={menu} {...actions.menuActions(menu)} onClose={actions.closeMenu} />}

      <ConfirmOpener open={confirmOpen} />
      <ModalFrame id={DIALOG_ID} onClose={actions.closeConfirm} labelledBy="dup-confirm-title">
        <ModalHeader icon={<TrashIcon size={22} color="#ef4444" />} iconBackground="#ef44441a" title={translate('confirm_trash_title')} titleId="dup-confirm-title" />
        <ModalBody>{singleFile ? translate('confirm_trash_single', { name: singleFile.name }) : translate('confirm_delete_duplicates')}</ModalBody>
        <ModalActions>
          <ModalCancelButton label={translate('cancel')} onClick={actions.closeConfirm} testId="dup-confirm-cancel" />
          <ModalConfirmButton label={translate('confirm')} testId="dup-confirm" style={{ background: '#ef4444' }} onClick={() => void actions.confirm()} />
        </ModalActions>
      </ModalFrame>
    </div>
  );
}

/** Keeps the screen's dialog on the shared dialog stack while the confirmation is wanted. */
function ConfirmOpener({ open }: { open: boolean }) {
  const { open: openDialog, close: closeDialog } = useModals();
  useEffect(() => {
    if (open) openDialog(DIALOG_ID);
    else closeDialog(DIALOG_ID);
  }, [open, openDialog, closeDialog]);
  useEffect(() => () => closeDialog(DIALOG_ID), [closeDialog]);
  return null;
}
