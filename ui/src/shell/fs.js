// File access, scoped by the shell to the program's own folders.
import { invoke } from './core.js';

export const exists = (path) => invoke('fs.exists', { path });
export const mkdir = (path, { recursive = false } = {}) => invoke('fs.mkdir', { path, recursive });
export const readDir = (path) => invoke('fs.read_dir', { path });
// Resolves with the file's bytes as a Uint8Array (they travel as an array
// of numbers).
export const readFile = async (path) => new Uint8Array(await invoke('fs.read_file', { path }));
export const readTextFile = (path) => invoke('fs.read_text_file', { path });

// Reads a text file line by line; yields each line without its end.
export async function* readTextFileLines(path) {
  const handle = await invoke('fs.read_text_file_lines', { path });
  for (;;) {
    const line = await invoke('fs.read_text_file_lines_next', { handle });
    if (line === null) return;
    yield line;
  }
}
