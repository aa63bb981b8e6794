// Hands the duplicate finder screen what it needs from the app state.

import { useMemo } from 'react';
import { useAppActions, useAppSelector } from '../core/AppState';
import { invokeCommand } from '../core/bridge';
import { logFailure } from '../core/reporting';
import type { DuplicateFinderHost } from '../core/state/duplicateSearch';
import { DuplicateFinderScreen } from './duplicates/DuplicateFinderScreen';

const quiet = (what: string) => (err: unknown) => logFailure(what, err, true);

export function DuplicateFinderRoute() {
  const scanPath = useAppSelector((s) => s.scanPath);
  const duplicateResults = useAppSelector((s) => s.duplicateResults);
  const isSandboxed = useAppSelector((s) => s.isSandboxed);
  const actions = useAppActions();
  const host = useMemo<DuplicateFinderHost>(
    () => ({
      initialPath: scanPath,
      cache: duplicateResults,
      setCache: actions.setDuplicateResults,
      isProtected: () => isSandboxed === true,
      actions,
      // Through the Trash flow's direct move, so a loaded scan tree loses the files too.
      trashPaths: (paths) => actions.trashPaths(paths),
      openItem: (path) => void invokeCommand('open_item', { path }).catch(quiet('open item')),
      revealItem: (path) => void invokeCommand('quicklook_item', { paths: [path] }).catch(quiet('reveal item')),
      previewItem: (path) => void invokeCommand('quicklook_preview', { path }).catch(quiet('preview item')),
      leave: () => actions.setScanState('welcome'),
      setCheckedItems: actions.setCheckedItems,
      registerCleanRequest: actions.registerDuplicateCleanRequest,
    }),
    [scanPath, duplicateResults, isSandboxed, actions],
  );
  return <DuplicateFinderScreen host={host} />;
}
