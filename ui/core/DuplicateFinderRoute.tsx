// Hands the duplicate finder screen what it needs from the app state.

import { useMemo } from 'react';
import { DuplicateFinderScreen } from '../views/duplicates/DuplicateFinderScreen';
import { useAppState } from './AppState';
import { invokeCommand } from './bridge';
import { logFailure } from './reporting';
import type { DuplicateFinderHost } from './state/duplicateSearch';

const quiet = (what: string) => (err: unknown) => logFailure(what, err, true);

export function DuplicateFinderRoute() {
  const { scanPath, duplicateResults, setDuplicateResults, setScanState, setCheckedItems, isSandboxed, handle } = useAppState();
  const host = useMemo<DuplicateFinderHost>(
    () => ({
      initialPath: scanPath,
      cache: duplicateResults,
      setCache: setDuplicateResults,
      isProtected: () => isSandboxed === true,
      actions: handle,
      trashPaths: async (paths) => {
        await invokeCommand('trash_items', { paths });
      },
      openItem: (path) => void invokeCommand('open_item', { path }).catch(quiet('open item')),
      revealItem: (path) => void invokeCommand('quicklook_item', { paths: [path] }).catch(quiet('reveal item')),
      previewItem: (path) => void invokeCommand('quicklook_preview', { path }).catch(quiet('preview item')),
      leave: () => setScanState('welcome'),
      setCheckedItems,
    }),
    [scanPath, duplicateResults, setDuplicateResults, setScanState, setCheckedItems, isSandboxed, handle],
  );
  return <DuplicateFinderScreen host={host} />;
}
