import { nextTick, onBeforeUnmount, onMounted, onUnmounted } from 'vue';

// The keyboard of a modal dialog, from its mounting to its unmounting: the
// focus moves to `initial()` (or the dialog itself) when it opens, Tab and
// Shift+Tab wrap around at the dialog's ends, and when it closes the focus goes
// back to the control that had it when the dialog opened. Its host makes the
// layout behind the dialog inert, so no click or Tab order reaches it; the
// wrap is still needed, since Tab past the last control would leave the page.

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

export function focusables(root) {
  return [...root.querySelectorAll(FOCUSABLE)].filter((el) => !el.closest('[hidden], [inert]'));
}

export function useModalFocus(root, initial = () => null) {
  // Read before the dialog is in the document: the control that opened it.
  const opener = document.activeElement;

  function onKeydown(event) {
    const dialog = root.value;
    if (event.key !== 'Tab' || !dialog) return;
    const items = focusables(dialog);
    const active = document.activeElement;
    const inside = dialog.contains(active) && active !== dialog;
    if (items.length === 0) {
      event.preventDefault();
      return;
    }
    // From outside the dialog (the focus fell to the page when an overlay
    // was clicked) Tab enters at the first control, Shift+Tab at the last.
    if (event.shiftKey ? !inside || active === items[0] : !inside || active === items.at(-1)) {
      event.preventDefault();
      (event.shiftKey ? items.at(-1) : items[0]).focus();
    }
  }

  onMounted(() => {
    document.addEventListener('keydown', onKeydown);
    (initial() ?? root.value)?.focus();
  });
  onBeforeUnmount(() => document.removeEventListener('keydown', onKeydown));
  onUnmounted(() => {
    // After the host's update, which lifts the inert state behind the
    // dialog; focus that something else took on purpose (the lock screen's
    // field, say) is left where it is.
    nextTick(() => {
      const active = document.activeElement;
      if (active !== null && active !== document.body) return;
      if (opener instanceof HTMLElement && opener !== document.body && opener.isConnected) opener.focus();
    });
  });
}
