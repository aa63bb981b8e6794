// The context menu of one file row: open, reveal, preview, copy its path, move it to the Trash.

import { translate } from '../../i18n';
import type { DuplicateFile } from '../../core/types';
import { ViewMenu, ViewMenuDivider, ViewMenuEntry } from '../chrome';
import { CopyIcon, EyeIcon, FileIcon, OpenFolderIcon, TrashIcon } from '../icons';
import type { RowMenuRequest } from './DuplicateGroupList';

export interface DuplicateItemMenuProps {
  request: RowMenuRequest;
  onOpen(path: string): void;
  onReveal(path: string): void;
  onPreview(path: string): void;
  onTrash(file: DuplicateFile): void;
  isProtected(path: string): boolean;
  onClose(): void;
}

export function DuplicateItemMenu({ request, onOpen, onReveal, onPreview, onTrash, isProtected, onClose }: DuplicateItemMenuProps) {
  const { file } = request;
  const act = (fn: () => void) => () => {
    onClose();
    fn();
  };
  return (
    <ViewMenu x={request.x} y={request.y} label={file.name}>
      <ViewMenuEntry icon={<FileIcon size={14} />} label={translate('open')} testId="dup-menu-open" onSelect={act(() => onOpen(file.path))} />
      <ViewMenuEntry icon={<OpenFolderIcon size={14} />} label={translate('reveal_in_finder')} testId="dup-menu-reveal" onSelect={act(() => onReveal(file.path))} />
      <ViewMenuEntry icon={<EyeIcon size={14} />} label={translate('quick_view')} testId="dup-menu-preview" onSelect={act(() => onPreview(file.path))} />
      <ViewMenuEntry
        icon={<CopyIcon size={14} />}
        label={translate('copy_full_path')}
        testId="dup-menu-copy"
        onSelect={act(() => void navigator.clipboard?.writeText(file.path).catch(() => {}))}
      />
      <ViewMenuDivider />
      <ViewMenuEntry
        icon={<TrashIcon size={14} />}
        label={translate('move_to_trash')}
        danger
        disabled={isProtected(file.path)}
        testId="dup-menu-trash"
        onSelect={act(() => onTrash(file))}
      />
    </ViewMenu>
  );
}
