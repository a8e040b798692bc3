// The window tests' page: the shell's page-side API, and probes of what the
// content security policy lets run.
import { invoke, Channel } from '/shell/core.js';

window.probe = {
  invoke,
  Channel,
  evalRuns() {
    try {
      return eval('1 + 1') === 2;
    } catch (e) {
      return false;
    }
  },
};
document.getElementById('status').textContent = 'ready';
