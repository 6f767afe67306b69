// Headless Chromium from the system's package, driven by playwright-core; never a downloaded
// browser. Each run gets a fresh profile directory.
import { chromium } from 'playwright-core'
import { chromiumArgs, chromiumPath } from './chromium.mjs'

export async function launchBrowser(userDataDir) {
  return chromium.launchPersistentContext(userDataDir, {
    executablePath: chromiumPath,
    headless: true,
    acceptDownloads: true,
    viewport: { width: 1280, height: 860 },
    args: chromiumArgs,
  })
}
