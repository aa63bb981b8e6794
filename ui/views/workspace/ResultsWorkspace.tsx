// The results screen: the view switch and the active view, with the details sidebar at the right.

import { useAppActions, useAppSelector, useLoadTrigger } from '../../core/AppState';
import { useMemo } from 'react';
import { childrenInMeasure, inMeasure } from '../../core/sizes';
import { currentFolder } from '../../core/state/navigation';
import { useSizeMeasure } from '../useSizeMeasure';
import { DetailsSidebar } from './DetailsSidebar';
import { VIEW_REGISTRY } from './viewRegistry';
import { ViewToggleBar } from './ViewToggleBar';
import './workspace.css';

export function ResultsWorkspace() {
  const scanState = useAppSelector((s) => s.scanState);
  const scanResult = useAppSelector((s) => s.scanResult);
  const scanPath = useAppSelector((s) => s.scanPath);
  const navigationPath = useAppSelector((s) => s.navigationPath);
  const checkedItems = useAppSelector((s) => s.checkedItems);
  const viewMode = useAppSelector((s) => s.viewMode);
  const isSandboxed = useAppSelector((s) => s.isSandboxed);
  const loadTrigger = useLoadTrigger();
  const handle = useAppActions();
  const { setScanState, setCheckedItems, itemActions } = handle;
  // The views and the sidebar see every size in the chosen measure; the state keeps the nodes as sent.
  const measure = useSizeMeasure();
  const childrenOf = useMemo(() => childrenInMeasure(handle.childrenOf, measure), [handle.childrenOf, measure]);
  if (scanState !== 'results' || !scanResult) return null;
  const View = VIEW_REGISTRY[viewMode];
  const folder = inMeasure(currentFolder(navigationPath, scanResult) ?? scanResult, measure);
  const shownPath = navigationPath.map((n) => inMeasure(n, measure));
  const shownChecked = checkedItems.map((n) => inMeasure(n, measure));
  return (
    <div className="results-workspace" data-testid="results-screen" data-view={viewMode}>
      <div className="results-workspace__main">
        <ViewToggleBar viewMode={viewMode} onViewMode={handle.handleViewModeChange} onRescan={() => void handle.startScanWithPath(scanPath)} onNewScan={() => setScanState('welcome')} />
        <div className="results-workspace__view">
          <View
            currentNode={folder}
            navigationPath={shownPath}
            checkedItems={shownChecked}
            childrenOf={childrenOf}
            loadTrigger={loadTrigger}
            onSelect={handle.columnSelect}
            onCheckedChange={setCheckedItems}
            onNavigateToDepth={handle.navigateToDepth}
            onTriggerTrash={handle.triggerTrash}
            actions={itemActions}
            isSandboxed={isSandboxed}
          />
        </div>
      </div>
      <DetailsSidebar
        checkedItems={shownChecked}
        scanResult={scanResult}
        isSandboxed={isSandboxed}
        hideAction={viewMode === 'treemap' || viewMode === 'sunburst'}
        onTrashAction={() => handle.runSelectionAction('trash')}
        childrenOf={childrenOf}
      />
    </div>
  );
}
