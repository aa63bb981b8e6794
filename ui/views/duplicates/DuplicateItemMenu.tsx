// The context menu of one file row: open, reveal, preview, copy its path, move it to the Trash. The table
// of actions decides each entry; the file a sandbox keeps offers to be revealed instead of moved.

import { translate } from '../../i18n';
import { ITEM_ACTIONS, runItemAction, trashActionState, type ActionEffects, type ActionSubject, type ItemActionId } from '../../core/state/actions';
import type { RowMenuRequest } from '../../core/state/duplicateFinder';
import { ViewMenu, ViewMenuDivider, ViewMenuEntry } from '../chrome';
import { CopyIcon, EyeIcon, FileIcon, OpenFolderIcon, TrashIcon } from '../icons';

export interface DuplicateItemMenuProps {
  request: RowMenuRequest;
  /** The file alone. */
  subject: ActionSubject;
  effects: ActionEffects;
  onClose(): void;
}

export function DuplicateItemMenu({ request, subject, effects, onClose }: DuplicateItemMenuProps) {
  const { file } = request;
  const trash = trashActionState(subject);
  const entry = (id: ItemActionId) => ({
    disabled: !ITEM_ACTIONS[id].enabled(subject),
    onSelect: () => {
      onClose();
      runItemAction(id, subject, effects);
    },
  });
  return (
    <ViewMenu x={request.x} y={request.y} label={file.name}>
      <ViewMenuEntry icon={<FileIcon size={14} />} label={translate('open')} testId="dup-menu-open" {...entry('open')} />
      <ViewMenuEntry icon={<OpenFolderIcon size={14} />} label={translate('reveal_in_finder')} testId="dup-menu-reveal" {...entry('reveal')} />
      <ViewMenuEntry icon={<EyeIcon size={14} />} label={translate('quick_view')} testId="dup-menu-preview" {...entry('preview')} />
      <ViewMenuEntry icon={<CopyIcon size={14} />} label={translate('copy_full_path')} testId="dup-menu-copy" {...entry('copyPath')} />
      <ViewMenuDivider />
      <ViewMenuEntry icon={<TrashIcon size={14} />} label={translate(trash.label, { count: trash.count })} danger testId="dup-menu-trash" {...entry('trash')} />
    </ViewMenu>
  );
}
