// Shows the duplicate finder with a flow of its own, made by the app core for the folder the app chose.

import { useState } from 'react';
import { useAppActions } from '../core/AppState';
import { DuplicateFinderScreen } from './duplicates/DuplicateFinderScreen';

export function DuplicateFinderRoute() {
  const actions = useAppActions();
  const [finder] = useState(() => actions.createDuplicateFinder());
  return <DuplicateFinderScreen finder={finder} />;
}
