import { render } from 'preact';
import { currentHost } from '../host';
import { App } from './App';
import { pageModules } from './pageModules';
import { createPageServices, startPageServices } from './pageServices';
import { routeOf } from './routes';
import '../ui/theme/tokens.css';
import './base.css';

const route = routeOf(window.location.hash);
// The screen's chunk is fetched while the page services start.
if (route !== 'blank') void pageModules[route]();
const services = route === 'blank' ? null : createPageServices(currentHost(), route);
if (services) startPageServices(services);

render(<App route={route} services={services} />, document.getElementById('app')!);
