// The seam where the UI's crash reporting starts. The crash-reporting client is not part of the UI yet;
// when it is, this asks the back end for `get_sentry_environment`, initialises the client with it and
// registers it through `installCrashReporter` (reporting.ts). Until then failures are logged only.

export async function startCrashReporting(): Promise<void> {}
