/** The release version. Its one home is package.json, which the back end's build reads too. */
import { version } from '../package.json';

export const APP_VERSION: string = version;
