// The program's own name and version, as it was built.
import { invoke } from './core.js';

export const getName = () => invoke('app.name');
export const getVersion = () => invoke('app.version');
