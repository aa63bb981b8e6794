// Web addresses of the product (build settings): the site, its release notes and the privacy policy.

export const WEBSITE_URL = 'https://kelvara.app';
export const RELEASE_NOTES_URL = `${WEBSITE_URL}/changelog`;
export const PRIVACY_URL = 'https://kelvara.app/privacy';
