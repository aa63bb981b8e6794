// The size measure the settings chose, as React state: every view redraws when it changes.

import { useSyncExternalStore } from 'react';
import { getSizeMeasure, subscribeSizeMeasure, type SizeMeasure } from '../core/sizes';

export function useSizeMeasure(): SizeMeasure {
  return useSyncExternalStore(subscribeSizeMeasure, getSizeMeasure);
}
