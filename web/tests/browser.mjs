// Drives the explore web UI in headless Chromium against a running `corbel explore`.
//
//   node browser.mjs <server URL> <screenshot directory>
//
// The fixture project (tests/e2e/explore_browser_test.cpp) has the user alice@example.com in the
// groups ANALYST and READER, a group whose name is HTML markup, more than ten assets and the tag
// "finance" on SALES.PUBLIC.ORDERS. Every check that fails is printed; the exit status is the
// number of failures (capped), so 0 means every check passed.
import { mkdirSync } from 'node:fs'
import { readFile } from 'node:fs/promises'
import { join } from 'node:path'
import { launchBrowser } from './launch_browser.mjs'
import { displayName, kindOf, fieldsOf } from '../src/nodes.js'

const [base, shots] = process.argv.slice(2)
if (!base || !shots) {
  console.error('usage: node browser.mjs <server URL> <screenshot directory>')
  process.exit(2)
}
mkdirSync(shots, { recursive: true })

const failures = []
function check(ok, what) {
  if (!ok) failures.push(what)
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`)
}
const api = async (path) => (await fetch(base + path)).json()
const sorted = (list) => [...list].sort()

const context = await launchBrowser(join(shots, 'profile'))
const page = context.pages()[0] || (await context.newPage())
let consoleErrors = []
const foreignRequests = []
page.on('console', (msg) => {
  if (msg.type() === 'error') consoleErrors.push(msg.text())
})
page.on('pageerror', (error) => consoleErrors.push(`page error: ${error.message}`))
page.on('request', (request) => {
  const url = request.url()
  if (!url.startsWith(base + '/') && !url.startsWith('blob:') && !url.startsWith('data:')) {
    foreignRequests.push(url)
  }
})

// Reads `read()` until `done(value)` holds or `ms` pass, and returns the last value read. The
// page answers asynchronously (API calls, re-renders after a click), so a check reads until the
// page has settled instead of taking the first look, which may come before the answer.
async function settled(read, done, ms = 10000) {
  const deadline = Date.now() + ms
  for (;;) {
    const value = await read()
    if (done(value) || Date.now() > deadline) return value
    await page.waitForTimeout(100)
  }
}
const rowCount = (table) => table.locator('tbody tr').count()

// The name cells of a panel, by its title.
const panel = (title) =>
  page.locator('.corbel-table').filter({ has: page.locator('.q-table__title', { hasText: title }) })
async function panelNames(title) {
  const table = panel(title)
  await table.locator('tbody').waitFor()
  return table.locator('tbody tr td:first-child').allInnerTexts()
}
async function waitForRows(title) {
  await panel(title).locator('tbody tr td:first-child a, tbody tr td:first-child span').first().waitFor({ timeout: 10000 })
}
// Waits for a panel to show its answer (rows, or the empty-table line) and checks that its names
// are those of the API's answer at `path`.
async function panelMatches(title, path) {
  const table = panel(title)
  await table.locator('tbody tr td:first-child a, tbody tr td:first-child span, .q-table__bottom--nodata').first().waitFor({ timeout: 10000 })
  const answer = await api(path)
  const expected = answer.map((r) => displayName(r.node ?? r))
  // Every row of the answer on one page, so that all names can be compared.
  if (expected.length > 10) {
    await table.locator('.q-table__bottom .q-select').click()
    await page.locator('.q-menu .q-item', { hasText: '30' }).click()
  }
  // The bottom line reads "Loading..." until the panel's call has answered, with no rows either
  // way, so an empty answer is only shown once it says "No entries".
  const want = JSON.stringify(sorted(expected.slice(0, 30)))
  const shown = await settled(
    async () => ({
      names: sorted(await table.locator('tbody tr td:first-child').allInnerTexts()),
      empty: (await table.locator('.q-table__bottom--nodata').allInnerTexts()).join(''),
    }),
    (now) => JSON.stringify(now.names) === want && (expected.length > 0 || now.empty.includes('No entries')))
  const same = JSON.stringify(shown.names) === want && (expected.length > 0 || shown.empty.includes('No entries'))
  check(same, `"${title}" shows the answer of ${path.replace(/[0-9a-f-]{36}/, ':id')} (${shown.names.length} rows)`)
  return expected
}

// A tab of the page itself (the header's navigation holds tabs too).
const pageTab = (name) => page.locator('.corbel-page').getByRole('tab', { name, exact: true })
async function shot(name) {
  await page.waitForTimeout(300)
  await page.screenshot({ path: join(shots, `${name}.png`), fullPage: true })
}
async function step(name, body) {
  try {
    await body()
  } catch (error) {
    check(false, `${name}: ${error.message.split('\n')[0]}`)
    await page.screenshot({ path: join(shots, `failed-${name.replaceAll(' ', '-')}.png`), fullPage: true })
  }
}

const nodes = await api('/api/nodes')
const byName = (kind, name) => nodes.find((n) => kindOf(n) === kind && displayName(n) === name)
const alice = byName('User', 'alice@example.com')
const analyst = byName('Group', 'ANALYST')
const finance = byName('Tag', 'finance')
const orders = nodes.find((n) => kindOf(n) === 'Asset' && displayName(n).endsWith('ORDERS'))
check(alice && analyst && finance && orders, 'the fixture has alice, ANALYST, finance and ORDERS')

await step('search', async () => {
  await page.goto(base + '/')
  await page.waitForURL(/#\/search$/)
  await waitForRows('Search Results')
  check((await page.title()) === 'Corbel Explore', 'the page title is "Corbel Explore"')
  const last = await api('/api/last_fetch')
  const shown = await page.locator('.last-fetch').innerText()
  const year = String(new Date(last.last_fetch_timestamp * 1000).getFullYear())
  check(last.last_fetch_timestamp > 0 && shown.startsWith('Last fetch: ') && shown.includes(year),
    `the header shows the last fetch's date (${shown})`)
  await shot('search')
  await page.locator('.search-input input').fill('ALICE@')
  const names = await settled(() => panelNames('Search Results'), (now) => now.length === 1)
  check(names.length === 1 && names[0] === 'alice@example.com', `the search filters the nodes (${names})`)
  await shot('search-filtered')
  await page.locator('.corbel-table tbody a', { hasText: 'alice@example.com' }).click()
})

await step('user page', async () => {
  const id = fieldsOf(alice).id
  await page.waitForURL(new RegExp(`#/user/${id}$`))
  const assets = await panelMatches('User-Accessible Assets', `/api/user/${id}/assets`)
  check(assets.length > 0, `alice reaches assets (${assets})`)
  check((await page.locator('.page-heading').innerText()) === 'User: alice@example.com', 'the user page names the user')
  await shot('user-assets')
  await pageTab('Tags').click()
  await panelMatches('User-Accessible Tags', `/api/user/${id}/tags`)
  await shot('user-tags')
  await pageTab('Groups').click()
  const direct = await panelMatches('Direct Group Membership', `/api/user/${id}/direct_groups`)
  check(direct.includes('ANALYST'), 'alice is directly in ANALYST')
  await panelMatches('Inherited Group Membership', `/api/user/${id}/inherited_groups`)
  const paths = await panel('Inherited Group Membership').locator('.node-path').allInnerTexts()
  check(paths.some((p) => /ANALYST\s*→\s*READER/.test(p)), `inherited groups show their paths as chains (${paths})`)
  const links = await panel('Inherited Group Membership').locator('.node-path a').count()
  check(links >= 2, 'every node of a path is a link')
  await shot('user-groups')
})

await step('group page', async () => {
  const id = fieldsOf(analyst).id
  await page.goto(`${base}/#/group/${id}`)
  await panelMatches('Direct Members - Groups', `/api/group/${id}/direct_members_groups`)
  const users = await panelMatches('Direct Members - Users', `/api/group/${id}/direct_members_users`)
  check(users.includes('alice@example.com'), 'ANALYST lists alice as a direct member')
  await shot('group-direct-members')
  await pageTab('Member Of').click()
  const direct = await panelMatches('Direct Group Membership', `/api/group/${id}/direct_groups`)
  check(direct.includes('READER'), 'ANALYST is a member of READER')
  await panelMatches('Inherited Group Membership', `/api/group/${id}/inherited_groups`)
  await shot('group-member-of')
  await pageTab('All Members').click()
  const all = await panelMatches('All Group Members', `/api/group/${id}/all_members`)
  check(all.includes('alice@example.com'), 'ANALYST has alice among all members')
  await shot('group-all-members')
})

await step('tag page', async () => {
  const id = fieldsOf(finance).id
  await page.goto(`${base}/#/tag/${id}`)
  const all = await panelMatches('All Tagged Assets', `/api/tag/${id}/all_assets`)
  check(all.some((n) => n.endsWith('ORDERS')), 'finance tags ORDERS')
  check((await page.locator('.page-subheading').innerText()).includes('Finance data'), 'the tag page shows its description')
  await shot('tag-all-assets')
  await pageTab('Direct Assets').click()
  const direct = await panelMatches('Directly Tagged Assets', `/api/tag/${id}/direct_assets`)
  check(direct.some((n) => n.endsWith('ORDERS')), 'finance is on ORDERS directly')
  await shot('tag-direct-assets')
  await pageTab('Users').click()
  await panelMatches('User Access', `/api/tag/${id}/users`)
  await shot('tag-users')
})

await step('asset page', async () => {
  const id = fieldsOf(orders).id
  await page.goto(`${base}/#/asset/${id}`)
  await panelMatches('Users with Direct Access', `/api/asset/${id}/users`)
  await page.locator('.asset-tags .q-chip').first().waitFor()
  const tags = await page.locator('.asset-tags').innerText()
  check(tags.includes('finance'), 'the asset shows its tags beside the tabs')
  await shot('asset-direct-access')
  const tabs = [
    ['Any Access', [['Users with Access (Including via Linage)', 'all_users']]],
    ['Hierarchy', [['Upstream Hierarchy', 'hierarchy_upstream'], ['Downstream Hierarchy', 'hierarchy_downstream']]],
    ['Lineage', [['Upstream Lineage', 'lineage_upstream'], ['Downstream Lineage', 'lineage_downstream']]],
  ]
  for (const [tab, panels] of tabs) {
    await pageTab(tab).click()
    for (const [title, what] of panels) {
      const names = await panelMatches(title, `/api/asset/${id}/${what}`)
      if (what === 'hierarchy_upstream') check(names.some((n) => n.endsWith('PUBLIC')), `ORDERS lies under PUBLIC (${names})`)
    }
    await shot(`asset-${tab.toLowerCase().replace(' ', '-')}`)
  }
})

await step('lists, paging and CSV export', async () => {
  for (const [path, title] of [['/users', 'All Users'], ['/groups', 'All Groups'], ['/tags', 'All Tags'], ['/assets', 'All Assets']]) {
    await page.goto(`${base}/#${path}`)
    await waitForRows(title)
    const expected = (await api('/api' + path)).length
    const label = await settled(() => panel(title).locator('.q-table__bottom-item').last().innerText(),
      (now) => now.includes(`of ${expected}`))
    check(label.includes(`of ${expected}`), `${title} counts ${expected} rows (${label})`)
    await shot(path.slice(1))
  }
  const assets = await api('/api/assets')
  check(assets.length > 10, `the fixture has more than ten assets (${assets.length})`)
  const table = panel('All Assets')
  check((await rowCount(table)) === 10, 'a page holds 10 rows')
  await table.locator('.q-table__bottom button').last().click()
  const rest = Math.min(10, assets.length - 10)
  const second = await settled(() => rowCount(table), (now) => now === rest)
  check(second === rest, `the next page holds the rest (${second})`)
  await table.locator('.q-table__bottom .q-select').click()
  await page.locator('.q-menu .q-item', { hasText: '30' }).click()
  const all = Math.min(30, assets.length)
  check((await settled(() => rowCount(table), (now) => now === all)) === all, 'a page of 30 rows')
  // Sorting by name, both ways.
  const inOrder = (names) => JSON.stringify(names) === JSON.stringify([...names].sort())
  await table.locator('thead th', { hasText: 'Name' }).click()
  const ascending = await settled(() => panelNames('All Assets'), inOrder)
  check(inOrder(ascending), 'sorted by name')
  await table.locator('thead th', { hasText: 'Name' }).click()
  const reversed = JSON.stringify([...ascending].reverse())
  const descending = await settled(() => panelNames('All Assets'), (now) => JSON.stringify(now) === reversed)
  check(JSON.stringify(descending) === reversed, 'sorted by name, descending')

  const [download] = await Promise.all([
    page.waitForEvent('download'),
    table.locator('.csv-export').click(),
  ])
  check(download.suggestedFilename() === 'All_Assets.csv', `the export's file name (${download.suggestedFilename()})`)
  const csv = await readFile(await download.path(), 'utf8')
  const lines = csv.trimEnd().split('\r\n')
  check(lines[0] === 'Name,Type,Connectors', `the CSV header (${lines[0]})`)
  check(lines.length === assets.length + 1, `the CSV holds every row (${lines.length - 1} of ${assets.length})`)
  const names = sorted(assets.map(displayName))
  check(JSON.stringify(sorted(lines.slice(1).map((l) => l.split(',')[0]))) === JSON.stringify(names), 'the CSV names are the assets')
})

await step('names are shown as text', async () => {
  await page.goto(`${base}/#/groups`)
  await waitForRows('All Groups')
  const names = await panelNames('All Groups')
  check(names.includes('<i>QUOTED</i>'), `markup in a name is shown as text (${names})`)
  check((await panel('All Groups').locator('tbody i').count()) === 0, 'no element is built from a name')
})

const errorsBefore = consoleErrors.length
check(errorsBefore === 0, `no console errors (${consoleErrors.join(' | ')})`)
check(foreignRequests.length === 0, `no request leaves the server (${foreignRequests})`)

await step('failed API calls and unknown pages', async () => {
  await page.goto(`${base}/#/user/00000000-0000-0000-0000-000000000000`)
  await panel('User-Accessible Assets').locator('.q-table__bottom--nodata', { hasText: 'No entries' }).waitFor()
  check(consoleErrors.some((e) => e.includes('/api/user/00000000-0000-0000-0000-000000000000/assets')),
    'a failed call is written to the console')
  check(await panel('User-Accessible Assets').isVisible(), 'the page stays whole with an empty table')
  await shot('user-unknown')
  await page.goto(`${base}/#/no/such/page`)
  await page.locator('.not-found').waitFor()
  check((await page.locator('.not-found').innerText()).includes('404'), 'an unknown address shows the not-found page')
  await shot('not-found')
})

await step('a graph without a fetch time', async () => {
  // The server answers 0 for a graph that records no fetch time; the header says so instead of
  // showing the epoch as a date.
  await page.route('**/api/last_fetch', (route) => route.fulfill({ json: { last_fetch_timestamp: 0 } }))
  await page.goto(`${base}/#/search`)
  await page.reload()
  const shown = await settled(() => page.locator('.last-fetch').innerText(), (now) => now.includes('unknown'))
  check(shown === 'Last fetch: unknown', `the header shows an unknown last fetch (${shown})`)
  await page.unroute('**/api/last_fetch')
})

await context.close()
console.log(failures.length === 0 ? 'all checks passed' : `${failures.length} checks failed`)
process.exit(Math.min(failures.length, 100))
