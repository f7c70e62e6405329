import { PLATFORM_LOGO, PLATFORM_SITE_NAME, PLATFORM_SITE_URL, POWERED_BY } from "./texts";

// Opened in a new window so the shell hands the address to the system browser.
export function PoweredByBadge() {
  return (
    <a
      className="powered-by-badge"
      href={PLATFORM_SITE_URL}
      target="_blank"
      rel="noopener noreferrer"
      aria-label={`${POWERED_BY} ${PLATFORM_SITE_NAME}`}
    >
      <span className="powered-by-badge__label">{POWERED_BY}</span>
      <img className="powered-by-badge__logo" src={PLATFORM_LOGO} alt="" />
      <span className="powered-by-badge__site">{PLATFORM_SITE_NAME}</span>
    </a>
  );
}
