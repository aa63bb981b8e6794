// The duplicate finder: searches one folder, shows the groups of identical files, keeps one original of
// each with the smart selection and moves the selected copies to the Trash, never every copy of a group.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { translate } from '../../i18n';
import { ModalActions, ModalBody, ModalCancelButton, ModalConfirmButton, ModalFrame, ModalHeader, useModals } from '../../core/modal';
import { logFailure } from '../../core/reporting';
import type { DuplicateFinderHost } from '../../core/state/duplicateSearch';
import {
  autoSelectGroups,
  checkedItemsFor,
  duplicateTotals,
  keepsACopyOfEveryGroup,
  MIN_SIZE_STORAGE_KEY,
  minSizeSteps,
  parseMinSizeIdx,
  planClean,
  selectedPathsIn,
  splitByMinSize,
  toggleFile,
  toggleGroup,
  unselectGroups,
} from '../../core/state/duplicates';
import type { DuplicateFile, DuplicateGroup } from '../../core/types';
import { formatSize } from '../format';
import { CheckIcon, InfoIcon, OpenFolderIcon, PlusIcon, RefreshIcon, SparklesIcon, SquareIcon, TrashIcon } from '../icons';
import { DuplicateGroupList, type RowMenuRequest } from './DuplicateGroupList';
import { DuplicateItemMenu } from './DuplicateItemMenu';
import './duplicates.css';


const COMPARING_AFTER_MS = 2500;
const SUCCESS_MS = 4000;
const DIALOG_ID = 'duplicates-trash';

function readStep(): number {
  try {
    return parseMinSizeIdx(localStorage.getItem(MIN_SIZE_STORAGE_KEY));
  } catch {
    return parseMinSizeIdx(null);
  }
}

export function DuplicateFinderScreen({ host }: { host: DuplicateFinderHost }) {
  const [path, setPath] = useState(host.initialPath);
  const [groups, setGroups] = useState<DuplicateGroup[]>([]);
  const [totalMatches, setTotalMatches] = useState(0);
  const [loading, setLoading] = useState(true);
  const [comparing, setComparing] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [stepIdx, setStepIdxRaw] = useState(readStep);
  const [successMsg, setSuccessMsg] = useState('');
  const [warningMsg, setWarningMsg] = useState('');
  const [showConfirm, setShowConfirm] = useState(false);
  const [singleFile, setSingleFile] = useState<DuplicateFile | undefined>(undefined);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [menu, setMenu] = useState<RowMenuRequest | undefined>(undefined);

  const hostRef = useRef(host);
  hostRef.current = host;
  const mounted = useRef(true);
  const selectedRef = useRef(selected);
  selectedRef.current = selected;

  const setStepIdx = useCallback((idx: number) => {
    setStepIdxRaw(idx);
    try {
      localStorage.setItem(MIN_SIZE_STORAGE_KEY, String(idx));
    } catch {
      // Without storage the step lasts for this session only.
    }
  }, []);

  const split = useMemo(() => splitByMinSize(groups, stepIdx), [groups, stepIdx]);
  const totals = useMemo(() => duplicateTotals(split, selected), [split, selected]);
  const isProtected = useCallback((p: string) => hostRef.current.isProtected(p), []);

  const loadDuplicates = useCallback(async (forPath: string) => {
    setLoading(true);
    setComparing(false);
    const timer = setTimeout(() => setComparing(true), COMPARING_AFTER_MS);
    try {
      const result = await hostRef.current.actions.findDuplicates(forPath);
      if (!result || !mounted.current) return;
      setTotalMatches(result.totalMatches);
      setGroups(result.groups);
      setSelected((s) => autoSelectGroups(result.groups, s, isProtected));
    } catch (err) {
      logFailure('find duplicate files', err, true);
    } finally {
      clearTimeout(timer);
      if (mounted.current) setLoading(false);
    }
  }, [isProtected]);

  // Entering, and every change of folder: the cached result of the same folder, else a search.
  useEffect(() => {
    const cache = hostRef.current.cache;
    if (cache && cache.path === path) {
      setGroups(cache.groups);
      setTotalMatches(cache.totalMatches);
      setSelected(new Set(cache.selectedPaths));
      setLoading(false);
      return;
    }
    void loadDuplicates(path);
  }, [path, loadDuplicates]);

  // Leaving the screen gives up a search still running, so no back-end thread keeps reading files for it.
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      hostRef.current.actions.abandonDuplicateSearch();
      hostRef.current.setCheckedItems([]);
    };
  }, []);

  useEffect(() => {
    if (loading) return;
    if (groups.length > 0) {
      hostRef.current.setCache({ path, groups, totalMatches, selectedPaths: [...selected] });
    } else if (hostRef.current.cache?.path === path) {
      // An empty answer is not kept, and the earlier answer for this folder (copies since moved) must not
      // come back in its place.
      hostRef.current.setCache(undefined);
    }
  }, [loading, groups, totalMatches, selected, path]);

  useEffect(() => {
    hostRef.current.setCheckedItems(checkedItemsFor(split.visible, selected));
  }, [split, selected]);

  useEffect(() => {
    if (!successMsg) return;
    const t = setTimeout(() => setSuccessMsg(''), SUCCESS_MS);
    return () => clearTimeout(t);
  }, [successMsg]);

  const deletePaths = useCallback(
    async (paths: string[]) => {
      try {
        await hostRef.current.trashPaths(paths);
      } catch (err) {
        logFailure('move duplicate files to Trash', err, true);
        setWarningMsg(translate('err_deleting_items'));
        throw err;
      }
      setSelected((s) => {
        const next = new Set(s);
        for (const p of paths) next.delete(p);
        return next;
      });
      await loadDuplicates(path);
    },
    [loadDuplicates, path],
  );

  const requestClean = useCallback(() => {
    const plan = planClean(split.visible, selectedRef.current);
    if (plan.kind === 'nothing') return;
    setWarningMsg('');
    if (plan.kind === 'all-copies') {
      setWarningMsg(translate('warning_all_copies_selected'));
      return;
    }
    setShowConfirm(true);
  }, [split]);

  const executeClean = useCallback(async () => {
    setShowConfirm(false);
    const paths = selectedPathsIn(split.visible, selectedRef.current);
    // Checked again at the moment of the move: the selection may have changed behind the dialog.
    if (!keepsACopyOfEveryGroup(split.visible, paths)) {
      setWarningMsg(translate('warning_all_copies_selected'));
      return;
    }
    try {
      await deletePaths(paths);
      if (mounted.current) setSuccessMsg(translate('duplicates_reclaimed_msg'));
    } catch {
      // The warning banner already says so.
    }
  }, [split, deletePaths]);

  const trashSingle = useCallback(
    async (file: DuplicateFile) => {
      setSingleFile(undefined);
      // A copy alone may go; the last copy of a group may not.
      if (!keepsACopyOfEveryGroup(groups, [file.path])) {
        setWarningMsg(translate('warning_all_copies_selected'));
        return;
      }
      await deletePaths([file.path]).catch(() => {});
    },
    [groups, deletePaths],
  );

  const requestCleanRef = useRef(requestClean);
  requestCleanRef.current = requestClean;
  useEffect(() => {
    const request = () => requestCleanRef.current();
    // The app's keyboard and menu reach a registered request; alone, the screen listens for the keys itself.
    if (hostRef.current.registerCleanRequest) return hostRef.current.registerCleanRequest(request);
    const onKey = (e: KeyboardEvent) => {
      if ((e.key !== 'Delete' && e.key !== 'Backspace') || e.defaultPrevented) return;
      const target = e.target as HTMLElement | null;
      if (target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA')) return;
      request();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(undefined);
    window.addEventListener('click', close);
    return () => window.removeEventListener('click', close);
  }, [menu]);

  const clearExpanded = () => setExpanded(new Set());
  const selectFolder = async () => {
    clearExpanded();
    try {
      const chosen = await hostRef.current.actions.pickDuplicateFolder(path);
      if (chosen) setPath(chosen);
    } catch (err) {
      logFailure('select a folder for the duplicate finder', err, true);
    }
  };

  const step = minSizeSteps[stepIdx];
  const confirmOpen = showConfirm || singleFile !== undefined;
  const closeConfirm = () => {
    setShowConfirm(false);
    setSingleFile(undefined);
  };

  return (
    <div className="dup-screen" data-testid="duplicate-finder-screen">
      <div className="dup-header">
        <div className="dup-header__folder">
          <span>{translate('in_folder')}:</span>
          <span className="dup-header__path font-mono" title={path} data-testid="dup-folder">
            {path || translate('whole_scanned_area_default')}
          </span>
          <button type="button" className="chrome-button chrome-button--small" data-testid="dup-select-folder" onClick={() => void selectFolder()}>
            <OpenFolderIcon size={14} />
            <span>{translate('select_folder_btn')}</span>
          </button>
        </div>
        <div className="dup-header__actions">
          {!loading && totalMatches > 0 && (
            <label className="dup-slider">
              <span>
                {translate('min_size')}: <b className="font-mono" data-testid="dup-min-size">{step.label}</b>
              </span>
              <input
                type="range"
                min={0}
                max={minSizeSteps.length - 1}
                step={1}
                value={stepIdx}
                data-testid="dup-min-size-slider"
                onChange={(e) => setStepIdx(Number(e.target.value))}
              />
            </label>
          )}
          <button
            type="button"
            className="chrome-button chrome-button--small"
            data-testid="dup-rescan"
            onClick={() => {
              clearExpanded();
              void loadDuplicates(path);
            }}
          >
            <RefreshIcon size={14} />
            <span>{translate('rescan')}</span>
          </button>
          <button
            type="button"
            className="chrome-button chrome-button--small chrome-button--new"
            data-testid="new-scan"
            onClick={() => {
              clearExpanded();
              hostRef.current.leave();
            }}
          >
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
              <button type="button" className="dup-link-button" data-testid="dup-clear-filter" onClick={() => setStepIdx(0)}>
                {translate('clear_filter')}
              </button>
            </>
          ) : (
            <span>{translate('no_duplicates_found')}</span>
          )}
        </div>
      ) : (
        <div className="dup-workspace">
          {successMsg && (
            <div className="dup-banner dup-banner--success" data-testid="dup-success">
              {successMsg}
            </div>
          )}
          {warningMsg && (
            <div className="dup-banner dup-banner--warning" role="alert" data-testid="dup-warning">
              {warningMsg}
            </div>
          )}
          <div className="dup-toolbar">
            <button
              type="button"
              className="chrome-button dup-smart"
              data-testid="dup-smart-select"
              onClick={() => {
                setWarningMsg('');
                setSelected((s) => autoSelectGroups(split.visible, s, isProtected));
              }}
            >
              <CheckIcon size={14} />
              <span>{translate('smart_select_duplicates')}</span>
            </button>
            <button
              type="button"
              className="chrome-button"
              data-testid="dup-unselect-all"
              disabled={totals.selectedCount === 0}
              onClick={() => {
                setWarningMsg('');
                setSelected((s) => unselectGroups(s, split.visible));
              }}
            >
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
            isProtected={isProtected}
            onToggleFile={(p) => {
              setWarningMsg('');
              setSelected((s) => toggleFile(s, p, isProtected));
            }}
            onToggleGroup={(g) => {
              setWarningMsg('');
              setSelected((s) => toggleGroup(s, g, isProtected));
            }}
            onExpand={(p) => setExpanded((e) => new Set(e).add(p))}
            onReveal={(p) => hostRef.current.revealItem(p)}
            onMenu={setMenu}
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
            <button type="button" className="dup-trash-button" data-testid="dup-move-to-trash" disabled={totals.selectedCount === 0} onClick={requestClean}>
              <TrashIcon size={16} />
              <span>{translate('move_selected_to_trash')}</span>
            </button>
          </div>
        </div>
      )}

      {menu && (
        <DuplicateItemMenu
          request={menu}
          onOpen={(p) => hostRef.current.openItem(p)}
          onReveal={(p) => hostRef.current.revealItem(p)}
          onPreview={(p) => hostRef.current.previewItem(p)}
          onTrash={(f) => setSingleFile(f)}
          isProtected={isProtected}
          onClose={() => setMenu(undefined)}
        />
      )}

      <ConfirmOpener open={confirmOpen} />
      <ModalFrame id={DIALOG_ID} onClose={closeConfirm} labelledBy="dup-confirm-title">
        <ModalHeader icon={<TrashIcon size={22} color="#ef4444" />} iconBackground="#ef44441a" title={translate('confirm_trash_title')} titleId="dup-confirm-title" />
        <ModalBody>{singleFile ? translate('confirm_trash_single', { name: singleFile.name }) : translate('confirm_delete_duplicates')}</ModalBody>
        <ModalActions>
          <ModalCancelButton label={translate('cancel')} onClick={closeConfirm} testId="dup-confirm-cancel" />
          <ModalConfirmButton
            label={translate('confirm')}
            testId="dup-confirm"
            style={{ background: '#ef4444' }}
            onClick={() => {
              if (singleFile) void trashSingle(singleFile);
              else void executeClean();
            }}
          />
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
