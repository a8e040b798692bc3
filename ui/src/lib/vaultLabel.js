// The name shown for a vault: the last piece of its path (either separator)
// without one trailing ".qldb"; "保险库" when nothing is left.
export function vaultLabelFromPath(path) {
  const pieces = String(path).split(/[\\/]/);
  let last = pieces[pieces.length - 1];
  if (last.endsWith('.qldb')) last = last.slice(0, -'.qldb'.length);
  return last === '' ? '保险库' : last;
}
