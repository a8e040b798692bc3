import { onBeforeUnmount, onMounted } from 'vue';

// The automatic lock, from the component's mounting to its unmounting:
// `onIdle` runs once no keyboard, pointer or wheel input
// reached the window for `timeoutMs()` (0 or less: never). The check runs on
// a short interval against the wall clock rather than on one long timer, so
// it still locks on time when the engine throttles the timers of a hidden or
// minimised window, and at once after the machine wakes from sleep.

export const INPUT_EVENTS = ['keydown', 'pointerdown', 'pointermove', 'mousedown', 'mousemove', 'wheel', 'touchstart'];
const CHECK_MS = 1000;

export function useIdleLock({ timeoutMs, onIdle, target = window, now = () => Date.now() }) {
  let lastInput = now();
  const touch = () => {
    lastInput = now();
  };
  const check = () => {
    const limit = timeoutMs();
    if (limit > 0 && now() - lastInput >= limit) {
      lastInput = now();
      onIdle();
    }
  };
  const options = { capture: true, passive: true };
  let timer = null;
  onMounted(() => {
    touch();
    for (const name of INPUT_EVENTS) target.addEventListener(name, touch, options);
    document.addEventListener('visibilitychange', check);
    timer = setInterval(check, CHECK_MS);
  });
  onBeforeUnmount(() => {
    clearInterval(timer);
    document.removeEventListener('visibilitychange', check);
    for (const name of INPUT_EVENTS) target.removeEventListener(name, touch, options);
  });
  // `touch` starts the count anew, as input does.
  return { touch };
}

// One minute of the lock timeout. A window-test build may shorten it
// (QUILLOCK_TEST_LOCK_MINUTE_MS at build time); the shipped page never does.
export const LOCK_MINUTE_MS = __QUILLOCK_LOCK_MINUTE_MS__;
