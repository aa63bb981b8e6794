// The dialogs of the move to the Trash: confirmation, deletion prevented, and the system-files warning.

import { useAppActions, useAppSelector } from '../../core/AppState';
import { ModalActions, ModalBody, ModalCancelButton, ModalConfirmButton, ModalFrame, ModalGradientButton, ModalHeader, useModals } from '../../core/modal';
import { translate } from '../../i18n';
import { ShieldAlertIcon, TrashIcon } from '../icons';

export function TrashDialogs() {
  const handle = useAppActions();
  const skipSternWarning = useAppSelector((s) => s.skipSternWarning);
  const modals = useModals();
  const items = handle.pendingTrashItems();
  const closeTrash = () => modals.close('trash');
  const closeBlocked = () => modals.close('blocked');
  const closeStern = () => modals.close('sternWarning');
  return (
    <>
      <ModalFrame id="trash" onClose={closeTrash} labelledBy="trash-title">
        <ModalHeader icon={<TrashIcon size={36} color="#ef4444" />} iconBackground="#ef44441a" title={translate('confirm_trash_title')} titleId="trash-title" />
        <ModalBody>
          <p data-testid="trash-body">{items.length === 1 ? translate('confirm_trash_single', { name: items[0].name }) : translate('confirm_trash_multiple', { count: items.length })}</p>
        </ModalBody>
        <ModalActions>
          <ModalCancelButton label={translate('cancel')} onClick={closeTrash} testId="trash-cancel" />
          <ModalConfirmButton label={translate('confirm')} onClick={handle.confirmTrash} testId="trash-confirm" />
        </ModalActions>
      </ModalFrame>
      <ModalFrame id="blocked" onClose={closeBlocked} labelledBy="blocked-title">
        <ModalHeader icon={<ShieldAlertIcon size={36} color="#ef4444" />} iconBackground="#ef44441a" title={translate('deletion_prevented_title')} titleId="blocked-title" />
        <ModalBody>
          <p>{translate('deletion_prevented_desc')}</p>
        </ModalBody>
        <ModalGradientButton label={translate('confirm')} onClick={closeBlocked} testId="blocked-confirm" />
      </ModalFrame>
      <ModalFrame id="sternWarning" onClose={closeStern} labelledBy="stern-title">
        <ModalHeader icon={<ShieldAlertIcon size={36} color="#f59e0b" />} iconBackground="#f59e0b26" title={translate('stern_warning_title')} titleId="stern-title" />
        <ModalBody>
          <p>{translate('stern_warning_desc1')}</p>
          <p className="stern-warning__blame">{translate('stern_warning_desc2')}</p>
        </ModalBody>
        <label className="stern-warning__skip">
          <input type="checkbox" checked={skipSternWarning} data-testid="stern-skip" onChange={(e) => handle.handleSkipSternWarningChange(e.currentTarget.checked)} />
          <span>{translate('dont_show_again')}</span>
        </label>
        <div className="stern-warning__buttons">
          <ModalConfirmButton label={translate('stern_confirm')} onClick={() => void handle.executeActualTrash()} testId="stern-confirm" />
          <ModalCancelButton label={translate('stern_cancel')} onClick={closeStern} testId="stern-cancel" />
        </div>
      </ModalFrame>
    </>
  );
}
