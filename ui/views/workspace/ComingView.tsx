import { GlassPanel } from '../chrome';
import { GridIcon } from '../icons';

/** Stands in for a view that is not built yet, so the switch never leads to a broken screen. */
export function ComingView() {
  return (
    <div className="coming-view" data-testid="view-coming">
      <GlassPanel className="coming-view__card">
        <GridIcon size={24} color="var(--text-muted)" />
        {/* Temporary and untranslated: it goes once the view lands. */}
        <span>This view is coming soon.</span>
      </GlassPanel>
    </div>
  );
}
