// The Chromium that the browser test and the page timing run: the system's package (never a
// downloaded browser), headless, without the network and background services a test needs none
// of.
export const chromiumPath = process.env.CORBEL_CHROMIUM || '/usr/bin/chromium'

export const chromiumArgs = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
]
