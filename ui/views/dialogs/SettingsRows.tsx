// The switch rows the settings panes are made of.

function Switch({ checked, onChange, label, testId }: { checked: boolean; onChange(): void; label: string; testId: string }) {
  return (
    <button type="button" role="switch" aria-checked={checked} aria-label={label} className={`settings-switch${checked ? ' settings-switch--on' : ''}`} data-testid={testId} onClick={onChange}>
      <span className="settings-switch__thumb" />
    </button>
  );
}

export function SwitchRow(props: { title: string; desc: string; checked: boolean; onChange(): void; testId: string }) {
  return (
    <div className="settings-row">
      <div className="settings-row__text">
        <div className="settings-row__title">{props.title}</div>
        <div className="settings-row__desc">{props.desc}</div>
      </div>
      <Switch checked={props.checked} onChange={props.onChange} label={props.title} testId={props.testId} />
    </div>
  );
}
