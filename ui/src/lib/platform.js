// Windows Hello exists only on Windows; elsewhere hello_unlock always fails,
// so the lock screen does not offer it.
export function helloAvailable(userAgent = navigator.userAgent) {
  return /\bWindows\b/.test(userAgent);
}
