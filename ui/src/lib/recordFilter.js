// Records whose title, user name, URL or folder contains the search text,
// compared after Unicode lower-casing; notes are not searched.
export function filterRecords(records, searchText) {
  if (searchText === '') return records;
  const needle = searchText.toLowerCase();
  const has = (field) => String(field ?? '').toLowerCase().includes(needle);
  return records.filter((r) => has(r.title) || has(r.username) || has(r.url) || has(r.folder));
}
