// Strength score of a password, 0 to 100, with its colour and label.
export function strengthScore(password) {
  if (!password) return 0;
  const n = password.length; // UTF-16 code units
  let score = 0;
  if (n >= 8) score += 20;
  if (n >= 12) score += 20;
  if (n >= 16) score += 20;
  if (/[A-Z]/.test(password)) score += 10;
  if (/[a-z]/.test(password)) score += 10;
  if (/[0-9]/.test(password)) score += 10;
  if (/[^A-Za-z0-9]/.test(password)) score += 10;
  return Math.min(score, 100);
}

// The colours are the palette's accent, amber and red (style.css), so that
// the label stays readable in the light theme as in the dark one.
export function strengthLevel(score) {
  if (score >= 80) return { color: 'var(--accent)', label: '强' };
  if (score >= 50) return { color: 'var(--amber)', label: '中' };
  return { color: 'var(--red)', label: '弱' };
}
