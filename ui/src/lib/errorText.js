// The text of a failed call, as the native side sent it.
export function errorText(error) {
  if (error instanceof Error) return error.message;
  return String(error);
}
