import { render } from 'preact';

function App() {
  return <div>Quorvix</div>;
}

render(<App />, document.getElementById('app')!);
