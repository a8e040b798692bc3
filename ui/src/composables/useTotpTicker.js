import { onBeforeUnmount, ref } from 'vue';
import { invoke } from '../shell/core.js';

// A one-time code with its countdown: `refresh(secret)` asks for the code
// and the seconds left, then (re)starts a one-second timer that counts down
// and calls `onZero` each second the count stands at 0. Only the timer
// started last runs; it stops with the component.
export function useTotpTicker(onZero) {
  const code = ref('');
  const remaining = ref(0);
  let timer = null;
  let alive = true;

  function tick() {
    remaining.value = Math.max(0, remaining.value - 1);
    if (remaining.value === 0) onZero();
  }

  async function refresh(secret) {
    try {
      const next = await invoke('generate_totp_code', { secret });
      code.value = next;
      remaining.value = await invoke('get_totp_remaining');
    } catch {
      // Failures leave the code and countdown as they were.
    }
    clearInterval(timer);
    timer = alive ? setInterval(tick, 1000) : null;
  }

  onBeforeUnmount(() => {
    alive = false;
    clearInterval(timer);
    timer = null;
  });

  return { code, remaining, refresh };
}
