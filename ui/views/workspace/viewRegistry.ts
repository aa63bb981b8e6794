// One component per view mode. A new view plugs in here and receives `ResultsViewProps`.

import type { ComponentType } from 'react';
import type { ViewMode } from '../../core/types';
import { ColumnView } from '../columns/ColumnView';
import { ListView } from '../list/ListView';
import { ComingView } from './ComingView';
import type { ResultsViewProps } from './viewProps';

export const VIEW_REGISTRY: Record<ViewMode, ComponentType<ResultsViewProps>> = {
  column: ColumnView,
  list: ListView,
  treemap: ComingView,
  sunburst: ComingView,
};
