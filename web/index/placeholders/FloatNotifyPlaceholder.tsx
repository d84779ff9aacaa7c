import './placeholder.css';

/** Stands where the float notification will be; shows only the product name. */
export default function FloatNotifyPlaceholder() {
  return (
    <main class="placeholder-card placeholder-card--float">
      <h1 class="placeholder-title">Quorvix</h1>
    </main>
  );
}
