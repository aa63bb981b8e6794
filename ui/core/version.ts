/** The release version, a build setting shared with the back end. */
export const APP_VERSION = '2026.7.1-beta';
