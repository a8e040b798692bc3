// Records whose title, user name, URL or folder contains the search text,
// compared after Unicode lower-casing; notes are not searched.
export function filterRecords(records, searchText) {
  return recordFilter(records)(searchText);
}

// The filter over one loaded list. Each record's fields are lower-cased once,
// on the first search, so a keystroke in a long list only compares.
export function recordFilter(records) {
  let lowered = null;
  return (searchText) => {
    if (searchText === '') return records;
    lowered ??= records.map((r) => [r.title, r.username, r.url, r.folder].map((f) => String(f ?? '').toLowerCase()));
    const needle = searchText.toLowerCase();
    return records.filter((_, i) => lowered[i].some((field) => field.includes(needle)));
  };
}
