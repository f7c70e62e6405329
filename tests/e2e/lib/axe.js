// Checks what the window shows with axe-core, in each of the firms' three themes: the theme class
// of every themed element is swapped in place, so one journey shows each screen in all three.
import AxeBuilder from '@axe-core/webdriverjs';

export const THEMES = ['theme-default', 'theme-quillmere', 'theme-tovrane'];
const WCAG_AA = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

async function setTheme(driver, theme) {
  await driver.executeAsyncScript(`
    const [theme, done] = [arguments[0], arguments[arguments.length - 1]];
    // Transitions and pulses would have axe read a colour on its way somewhere.
    if (!document.getElementById('e2e-still')) {
      const still = document.createElement('style');
      still.id = 'e2e-still';
      still.textContent = '*, *::before, *::after { transition: none !important; animation: none !important; }';
      document.head.append(still);
    }
    for (const el of document.querySelectorAll('[class*="theme-"]')) {
      for (const c of [...el.classList]) if (c.startsWith('theme-')) el.classList.replace(c, theme);
    }
    requestAnimationFrame(() => requestAnimationFrame(() => done()));`, theme);
}

/**
 * The serious and critical WCAG A/AA violations on screen in each theme, as lines a person can
 * read: "theme-x screen: rule (impact) on selector: summary". The window is left in `restore`.
 */
export async function violationsInEachTheme(driver, screen, restore) {
  const found = [];
  for (const theme of THEMES) {
    await setTheme(driver, theme);
    // Legacy mode runs axe in the page itself: the newer one opens a blank window to finish in,
    // which this launcher hands to the system browser instead.
    const results = await new AxeBuilder(driver).withTags(WCAG_AA).setLegacyMode(true).analyze();
    for (const v of results.violations) {
      if (v.impact !== 'serious' && v.impact !== 'critical') continue;
      for (const node of v.nodes) {
        found.push(`${theme} ${screen}: ${v.id} (${v.impact}) on ${node.target.join(' ')}: ${node.failureSummary?.split('\n').slice(1).join(' ').trim()}`);
      }
    }
  }
  if (restore) await setTheme(driver, restore);
  return found;
}
