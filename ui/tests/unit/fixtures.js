// A stored record as get_records answers it, for the tests of the App.
export const RECORD = {
  id: 'r1',
  title: 'GitHub',
  username: 'me',
  password: 'pw',
  url: '',
  notes: '',
  totp_secret: null,
  folder: '默认',
  attachment_path: null,
  created_at: 1,
  updated_at: 1,
};
