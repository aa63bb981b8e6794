import { translate } from '../i18n';
import { useAppActions } from '../core/AppState';
import { ModalActions, ModalBody, ModalCancelButton, ModalFrame, ModalHeader, useModals } from '../core/modal';
import { InfoIcon } from './icons';

/** A whole-disk scan is impossible in the sandbox: offers to pick a folder instead. */
export function SandboxDialog() {
  const handle = useAppActions();
  const modals = useModals();
  const close = () => modals.close('sandbox');
  return (
    <ModalFrame id="sandbox" onClose={close} labelledBy="sandbox-title">
      <ModalHeader icon={<InfoIcon size={36} color="#f59e0b" />} iconBackground="#f59e0b26" title={translate('sandbox_title')} titleId="sandbox-title" />
      <ModalBody>
        <p>{translate('sandbox_desc')}</p>
      </ModalBody>
      <ModalActions>
        <ModalCancelButton label={translate('cancel')} onClick={close} testId="sandbox-cancel" />
        <button
          type="button"
          className="modal-button modal-button--accent"
          data-testid="sandbox-select-folder"
          onClick={() => {
            close();
            void handle.selectDirectory();
          }}
        >
          {translate('select_folder')}
        </button>
      </ModalActions>
    </ModalFrame>
  );
}
