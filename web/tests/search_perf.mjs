// Measures the search page in headless Chromium against a running `corbel explore` (the explore
// benchmark runs it on the full-size graph) and prints one JSON line:
//   usable_ms: from opening the page until the node list is loaded and a filter keystroke has been
//              answered on screen;
//   keystroke_ms: per keystroke, from the input event to the rendered frame that shows the
//                 filtered table.
// The browser runs under the bare driver (bare_browser.mjs), so that what is timed is the page's
// own work and not the network tracing of a test driver.
//
//   node search_perf.mjs <server URL> <profile directory> [query]
import { launchBareBrowser } from './bare_browser.mjs'

const [base, profile, query = 'table_5'] = process.argv.slice(2)
const browser = await launchBareBrowser(profile)

// Types `text` into the search box as one input event and waits for the frame that shows the
// table's answer to it (the table says which query its rows answer); answers the milliseconds
// taken and the pagination label shown afterwards.
const typeInPage = (text) =>
  browser.evaluate(async (value) => {
    const input = document.querySelector('.search-input input')
    const table = document.querySelector('.corbel-table')
    const start = performance.now()
    input.value = value
    input.dispatchEvent(new Event('input', { bubbles: true }))
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))
    do await frame()
    while (table.dataset.shownKey !== value)
    const label = [...document.querySelectorAll('.q-table__bottom-item')].pop()?.textContent ?? ''
    return { ms: performance.now() - start, label }
  }, text)

try {
  const opened = Date.now()
  await browser.navigate(base + '/')
  // Loaded: the table shows rows and no longer its loading bar. Checked every 10 ms in the page.
  const loadedAll = await browser.evaluate(async (timeoutMs) => {
    const deadline = Date.now() + timeoutMs
    const loaded = () =>
      document.querySelectorAll('.corbel-table tbody tr td a').length > 0 &&
      !document.querySelector('.corbel-table .q-linear-progress')
    while (!loaded()) {
      if (Date.now() > deadline) throw new Error('the node list did not load in time')
      await new Promise((resolve) => setTimeout(resolve, 10))
    }
    return [...document.querySelectorAll('.q-table__bottom-item')].pop()?.textContent ?? ''
  }, 60000)
  const first = await typeInPage(query.slice(0, 1))
  const usable = Date.now() - opened

  const keystrokes = [first.ms]
  let last = first
  for (let i = 2; i <= query.length; i++) {
    last = await typeInPage(query.slice(0, i))
    keystrokes.push(last.ms)
  }
  for (let i = query.length - 1; i >= 0; i--) keystrokes.push((await typeInPage(query.slice(0, i))).ms)

  const sorted = [...keystrokes].sort((a, b) => a - b)
  console.log(
    JSON.stringify({
      usable_ms: usable,
      keystroke_p50_ms: sorted[Math.floor(sorted.length / 2)],
      keystroke_max_ms: sorted[sorted.length - 1],
      keystrokes: keystrokes.length,
      all_label: loadedAll,
      filtered_label: last.label,
    }),
  )
} finally {
  await browser.close()
}
