// How the rules read a folder's children: the tree loader keeps fetched levels beside the tree, so every
// rule that walks the tree takes the reader as an argument. Without one, the children the node carries.

import type { FileNode } from '../types';

export type ChildrenOf = (node: FileNode) => FileNode[] | null;

export const ownChildren: ChildrenOf = (node) => node.children;
