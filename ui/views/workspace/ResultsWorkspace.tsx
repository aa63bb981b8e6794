// The results screen: the view switch and the active view, with the details sidebar at the right.

import { useAppActions, useAppSelector, useLoadTrigger } from '../../core/AppState';
import { useEffect, useMemo } from 'react';
import { presenceRule } from '../../core/state/actions';
import { changeOf, isRemoved } from '../../core/state/compare';
import { messageText } from '../../core/scanErrors';
import { childrenInMeasure, inMeasure } from '../../core/sizes';
import { currentFolder } from '../../core/state/navigation';
import type { FileNode } from '../../core/types';
import { translate } from '../../i18n';
import { useCompareChildren } from '../compare/useCompareChildren';
import { CloseIcon } from '../icons';
import { useSizeMeasure } from '../useSizeMeasure';
import { DetailsSidebar } from './DetailsSidebar';
import type { CompareViewProps } from './viewProps';
import { VIEW_REGISTRY } from './viewRegistry';
import { ViewToggleBar } from './ViewToggleBar';
import './workspace.css';

/** The list and the columns list removed items; the maps draw only what takes space now. */
const LISTS_REMOVED = new Set(['list', 'column']);

export function ResultsWorkspace() {
  const scanState = useAppSelector((s) => s.scanState);
  const scanResult = useAppSelector((s) => s.scanResult);
  const scanPath = useAppSelector((s) => s.scanPath);
  const navigationPath = useAppSelector((s) => s.navigationPath);
  const checkedItems = useAppSelector((s) => s.checkedItems);
  const viewMode = useAppSelector((s) => s.viewMode);
  const isSandboxed = useAppSelector((s) => s.isSandboxed);
  const error = useAppSelector((s) => s.error);
  const compare = useAppSelector((s) => s.compare);
  const savedScan = useAppSelector((s) => s.savedScan);
  const pathPresence = useAppSelector((s) => s.pathPresence);
  const loadTrigger = useLoadTrigger();
  const handle = useAppActions();
  const { setScanState, setCheckedItems, itemActions } = handle;
  // The views and the sidebar see every size in the chosen measure; the state keeps the nodes as sent.
  const measure = useSizeMeasure();
  const measured = useMemo(() => childrenInMeasure(handle.childrenOf, measure), [handle.childrenOf, measure]);
  const withRemoved = useCompareChildren(measured, compare, handle.ensureCompareFolder);
  const present = useMemo(() => presenceRule(savedScan, pathPresence), [savedScan, pathPresence]);
  const compareProps = useMemo<CompareViewProps | undefined>(
    () => (compare ? { changeOf: (path) => changeOf(compare, path), sort: compare.sort, onSort: handle.setCompareSort } : undefined),
    [compare, handle.setCompareSort],
  );
  const single = checkedItems.length === 1 ? checkedItems[0] : undefined;
  const singlePath = compare && single ? single.path : undefined;
  useEffect(() => {
    if (singlePath) handle.ensureCompareEntry(singlePath);
  }, [singlePath, handle]);
  if (scanState !== 'results' || !scanResult) return null;
  const View = VIEW_REGISTRY[viewMode];
  const childrenOf = LISTS_REMOVED.has(viewMode) ? withRemoved : measured;
  const folder = inMeasure(currentFolder(navigationPath, scanResult) ?? scanResult, measure);
  const shownPath = navigationPath.map((n) => inMeasure(n, measure));
  const shownChecked = checkedItems.map((n) => inMeasure(n, measure));
  // A removed folder is shown, never entered: selecting it keeps the path where it is.
  const onSelect = (depth: number, item: FileNode | null) => handle.columnSelect(depth, item && isRemoved(item) ? null : item);
  return (
    <div className="results-workspace" data-testid="results-screen" data-view={viewMode}>
      <div className="results-workspace__main">
        <ViewToggleBar viewMode={viewMode} onViewMode={handle.handleViewModeChange} onRescan={() => void handle.startScanWithPath(scanPath)} onNewScan={() => setScanState('welcome')} />
        {error && (
          <div className="results-notice" role="alert" data-testid="results-error">
            <span className="results-notice__text">{messageText(error)}</span>
            <button type="button" className="settings-close" aria-label={translate('close')} data-testid="results-error-close" onClick={handle.dismissError}>
              <CloseIcon size={13} />
            </button>
          </div>
        )}
        <div className="results-workspace__view">
          <View
            currentNode={folder}
            navigationPath={shownPath}
            checkedItems={shownChecked}
            childrenOf={childrenOf}
            loadTrigger={loadTrigger}
            onSelect={onSelect}
            onCheckedChange={setCheckedItems}
            onNavigateToDepth={handle.navigateToDepth}
            onTriggerTrash={handle.triggerTrash}
            actions={itemActions}
            isSandboxed={isSandboxed}
            compare={compareProps}
            present={present}
          />
        </div>
      </div>
      <DetailsSidebar
        checkedItems={shownChecked}
        scanResult={scanResult}
        isSandboxed={isSandboxed}
        hideAction={viewMode === 'treemap' || viewMode === 'sunburst'}
        onTrashAction={() => handle.runSelectionAction('trash')}
        childrenOf={measured}
        compareEntry={compare && single ? changeOf(compare, single.path) : undefined}
        comparing={!!compare}
        present={present}
      />
    </div>
  );
}
