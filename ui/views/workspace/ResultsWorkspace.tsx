// The results screen: the view switch and the active view, with the details sidebar at the right.

import { useAppActions, useAppSelector, useLoadTrigger } from '../../core/AppState';
import { currentFolder } from '../../core/state/navigation';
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
  const { setScanState, setCheckedItems, itemActions, childrenOf } = handle;
  if (scanState !== 'results' || !scanResult) return null;
  const View = VIEW_REGISTRY[viewMode];
  const folder = currentFolder(navigationPath, scanResult) ?? scanResult;
  return (
    <div className="results-workspace" data-testid="results-screen" data-view={viewMode}>
      <div className="results-workspace__main">
        <ViewToggleBar
          viewMode={viewMode}
          onViewMode={handle.handleViewModeChange}
          onRescan={() => void handle.startScanWithPath(scanPath)}
          onNewScan={() => setScanState('welcome')}
        />
        <div className="results-workspace__view">
          <View
            currentNode={folder}
            navigationPath={navigationPath}
            checkedItems={checkedItems}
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
        checkedItems={checkedItems}
        scanResult={scanResult}
        isSandboxed={isSandboxed}
        hideAction={viewMode === 'treemap' || viewMode === 'sunburst'}
        onTrashAction={() => handle.runSelectionAction('trash')}
        childrenOf={childrenOf}
      />
    </div>
  );
}
