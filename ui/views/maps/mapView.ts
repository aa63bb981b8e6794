// What the treemap and the sunburst are given: the results views' props, with the folder allowed to be
// missing (then the view draws nothing). Neither view reaches into the app state or calls a command itself.

import type { FileNode } from '../../core/types';
import type { ResultsViewProps } from '../workspace/viewProps';

export type MapViewProps = Omit<ResultsViewProps, 'currentNode' | 'isSandboxed' | 'childrenOf'> & {
  currentNode: FileNode | undefined;
  isSandboxed?: boolean;
  /** How to read a folder's children; without it, the children the node carries. */
  childrenOf?: ResultsViewProps['childrenOf'];
};

export type ItemActions = MapViewProps['actions'];
