import './placeholder.css';

/** Stands where the convert panel will be; shows only the product name. */
export function ConvertPanelPlaceholder() {
  return (
    <main class="placeholder-card">
      <h1 class="placeholder-title">Quorvix</h1>
    </main>
  );
}
