// Stand-in for the backup section until the backup feature lands here.
export function BackupSection() {
  return null;
}
