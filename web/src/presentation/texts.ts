// Texts of the "Powered by" badge. The platform's public site is a setting of the build.
export const POWERED_BY = "Powered by";
export const PLATFORM_SITE_NAME = "tellvox.com";
export const PLATFORM_SITE_URL = "https://tellvox.com/";
export const PLATFORM_LOGO = "/tellvox-a2.svg";
