import { readonly, ref } from 'vue';
import { getName, getVersion } from '../shell/app.js';

// The program's name and version as it was built, read through the bridge
// once for every part of the page that shows them (the document title, the
// lock screen's heading, the About card). Until the answer comes, and if it
// fails, both are empty; a failed read is tried again by the next user.
const identity = ref({ name: '', version: '' });
let reading = null;

export function useAppIdentity() {
  reading ??= Promise.all([getName(), getVersion()]).then(
    ([name, version]) => {
      identity.value = { name, version };
    },
    () => {
      reading = null;
    },
  );
  return readonly(identity);
}
