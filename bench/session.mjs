// A launcher the bench drives through WebDriver: each step bounded, and the launcher ended for
// sure afterwards (quit first, then a kill if it outlives the wait).
import fs from 'node:fs';

export function bounded(promise, what, ms) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took longer than ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

export async function stopLauncher({ box, driver }, waitMs) {
  const pid = Number(fs.readFileSync(box.pidFile, 'utf8'));
  try {
    await bounded(driver.quit(), 'ending the session', 4 * waitMs);
  } catch {
    // killed below
  }
  const until = Date.now() + waitMs;
  const alive = () => { try { process.kill(pid, 0); return true; } catch { return false; } };
  while (alive() && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
  if (alive()) process.kill(pid, 'SIGKILL');
  box.remove();
}
