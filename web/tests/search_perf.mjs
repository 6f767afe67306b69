// Measures the search page in headless Chromium against a running `corbel explore` (the explore
// benchmark runs it on the full-size graph) and prints one JSON line:
//   usable_ms: from opening the page until the node list is loaded and a filter keystroke has been
//              answered on screen;
//   keystroke_ms: per keystroke, from the input event to the next rendered frame, with the
//                 filtered table on screen.
//
//   node search_perf.mjs <server URL> <profile directory> [query]
import { launchBrowser } from './launch_browser.mjs'

const [base, profile, query = 'table_5'] = process.argv.slice(2)
const context = await launchBrowser(profile)
const page = context.pages()[0] || (await context.newPage())

// Types `text` into the search box as one input event and waits for the frame after the update;
// answers the milliseconds taken and the pagination label shown afterwards.
const typeInPage = (text) =>
  page.evaluate(async (value) => {
    const input = document.querySelector('.search-input input')
    const start = performance.now()
    input.value = value
    input.dispatchEvent(new Event('input', { bubbles: true }))
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))
    const label = [...document.querySelectorAll('.q-table__bottom-item')].pop()?.textContent ?? ''
    return { ms: performance.now() - start, label }
  }, text)

page.on('console', (msg) => console.error(`console ${msg.type()}: ${msg.text()}`))
const opened = Date.now()
await page.goto(base + '/')
// Loaded: the table shows rows and no longer its loading bar.
await page.waitForFunction(
  () =>
    document.querySelectorAll('.corbel-table tbody tr td a').length > 0 &&
    !document.querySelector('.corbel-table .q-linear-progress'),
  null,
  { timeout: 60000, polling: 10 },
).catch(async (error) => {
  await page.screenshot({ path: `${profile}-timeout.png` })
  throw error
})
const loadedAll = await page.locator('.q-table__bottom-item').last().innerText()
const first = await typeInPage(query.slice(0, 1))
const usable = Date.now() - opened

const keystrokes = [first.ms]
let last = first
for (let i = 2; i <= query.length; i++) {
  last = await typeInPage(query.slice(0, i))
  keystrokes.push(last.ms)
}
for (let i = query.length - 1; i >= 0; i--) keystrokes.push((await typeInPage(query.slice(0, i))).ms)

await context.close()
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
