// The results screen: the view switch and the active view, with the details sidebar at the right.

import { useAppState } from '../../core/AppState';
import { currentFolder } from '../../core/state/navigation';
import { DetailsSidebar } from './DetailsSidebar';
import { VIEW_REGISTRY } from './viewRegistry';
import { ViewToggleBar } from './ViewToggleBar';
import './workspace.css';

export function ResultsWorkspace() {
  const { scanState, scanResult, scanPath, navigationPath, checkedItems, loadTrigger, viewMode, isSandboxed, setScanState, setCheckedItems, handle, itemActions } =
    useAppState();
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
        onTriggerTrash={handle.triggerTrash}
        onReveal={(paths) => void itemActions.revealItems(paths).catch(() => {})}
      />
    </div>
  );
}
