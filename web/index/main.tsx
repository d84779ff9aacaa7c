import { render } from 'preact';
import { currentHost } from '../host';
import { App } from './App';
import { createPageServices, startPageServices } from './pageServices';
import { routeOf } from './routes';
import '../ui/theme/tokens.css';
import './base.css';

const route = routeOf(window.location.hash);
const services = route === 'blank' ? null : createPageServices(currentHost(), route);
if (services) startPageServices(services);

render(<App route={route} services={services} />, document.getElementById('app')!);
