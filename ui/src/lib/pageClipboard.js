// The page's own clipboard, used when the native copy fails. Nothing ever
// empties it again. Resolves true when the text was written.
export async function writePageClipboard(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
