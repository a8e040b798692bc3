// A vault file name chosen in the save chooser gets the ".qldb" extension
// when it has none; a name with any extension is kept as typed.
export function withVaultExtension(path) {
  const name = path.split(/[\\/]/).pop();
  return name.lastIndexOf('.') > 0 ? path : `${path}.qldb`;
}
