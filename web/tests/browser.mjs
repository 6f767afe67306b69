// Drives the explore web UI in headless Chromium against a running `corbel explore`.
//
//   node browser.mjs <server URL> <screenshot directory>
//
// The fixture project (tests/e2e/explore_browser_test.cpp) has the user alice@example.com in the
// groups ANALYST and READER, a group whose name is HTML markup, groups whose names begin like
// spreadsheet formulas, more than ten assets and the tag "finance" on SALES.PUBLIC.ORDERS. The
// user zed@example.com, listed first, also reads ORDERS, and a second Snowflake connector "sf2"
// holds a SALES.PUBLIC.ORDERS of its own that alice reads. Every check that fails is printed; the exit status is the
// number of failures (capped), so 0 means every check passed.
import { mkdirSync } from 'node:fs'
import { readFile } from 'node:fs/promises'
import { join } from 'node:path'
import { launchBrowser } from './launch_browser.mjs'
import { connectorsText, displayName, kindOf, fieldsOf, typeText } from '../src/nodes.js'
import { csvText } from '../src/csv.js'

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
const selectedTab = (list) => list.locator('[role="tab"][aria-selected="true"]').innerText()
const addressAfterHash = () => decodeURIComponent(new URL(page.url()).hash.slice(1))
// The shown tab of a node page (by its tab list's accessible name) and whether a panel is on
// screen, read until both are as expected.
async function tabShown(heading, label, title) {
  const list = page.getByRole('tablist', { name: `${heading} tabs`, exact: true })
  return settled(
    async () => ({
      tab: (await list.count()) === 1 ? await selectedTab(list) : '',
      panel: await panel(title).isVisible(),
    }),
    (now) => now.tab === label && now.panel)
}
// Clicks the export of a panel and answers the download's file name and its lines.
async function exportOf(table) {
  const [download] = await Promise.all([page.waitForEvent('download'), table.locator('.csv-export').click()])
  const csv = await readFile(await download.path(), 'utf8')
  return { name: download.suggestedFilename(), lines: csv.trimEnd().split('\r\n') }
}
const apiRequests = []
page.on('request', (request) => {
  const path = new URL(request.url()).pathname
  if (path.startsWith('/api/')) apiRequests.push(path)
})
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
    ['Any Access', [['Users with Access (Including via Lineage)', 'all_users']]],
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

// The cells of a panel's rows (all on one page), by column label.
async function panelRows(title) {
  const table = panel(title)
  await waitForRows(title)
  const labels = await table.locator('thead th').allInnerTexts()
  const column = (label) => labels.findIndex((l) => l.split('\n')[0].replace('arrow_upward', '').trim() === label)
  return { table, column, rows: await table.locator('tbody tr').evaluateAll((trs) =>
    trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => ({
      text: td.innerText,
      privileges: [...td.querySelectorAll('.privilege')].map((p) => ({
        privilege: p.querySelector('.privilege-name')?.innerText ?? '',
        mode: p.querySelector('.privilege-mode')?.innerText ?? '',
        reasons: p.querySelector('.privilege-reasons')?.innerText ?? '',
      })),
    })))) }
}
const inNameOrder = (names) => JSON.stringify(names) === JSON.stringify([...names].sort(byText))
const byText = (a, b) => (a < b ? -1 : a > b ? 1 : 0)

// Why a user has access, and which connector holds an asset: the tables of a user's assets and of
// an asset's users show each privilege's mode and reasons as the API answers them, start sorted
// by name under a header marked so, and name each row's connectors, which tells apart the assets
// of the same name that the connectors "sf" and "sf2" of the fixture hold.
await step('why a user has access and which connector holds an asset', async () => {
  const ordersOfSf = nodes.find((n) => kindOf(n) === 'Asset' && displayName(n).endsWith('ORDERS') &&
    connectorsText(n) === 'sf')
  const id = fieldsOf(ordersOfSf).id
  const answer = await api(`/api/asset/${id}/users`)
  const apiNames = answer.map((r) => displayName(r.node))
  check(apiNames.length >= 2, `ORDERS has users (${apiNames})`)
  await page.goto(`${base}/#/asset/${id}`)
  const users = await panelRows('Users with Direct Access')
  const header = users.table.locator('thead th', { hasText: 'Name' })
  check(/\bsorted\b/.test(await header.getAttribute('class')), 'the Name header of the asset\'s users is marked as sorted')
  const name = users.column('Name')
  const shownNames = users.rows.map((r) => r[name].text)
  check(inNameOrder(shownNames) && shownNames.length === apiNames.length, `the asset's users are in name order (${shownNames})`)
  const privileges = users.column('Privileges')
  for (const row of answer) {
    const shown = users.rows.find((r) => r[name].text === displayName(row.node))
    const want = [...row.privileges].sort((a, b) => byText(a.privilege, b.privilege)).map((p) => ({
      privilege: p.privilege,
      mode: typeof p.mode === 'string' ? p.mode : `Other: ${p.mode.Other}`,
      reasons: p.reasons.join('; '),
    }))
    const got = shown ? shown[privileges].privileges : []
    check(want.length > 0 && want.every((p) => p.reasons !== '') && JSON.stringify(got) === JSON.stringify(want),
      `the privileges of ${displayName(row.node)} show their modes and reasons (${JSON.stringify(got)})`)
  }
  await shot('asset-direct-access-why')

  const user = fieldsOf(alice).id
  const apiAssets = (await api(`/api/user/${user}/assets`)).map((r) => displayName(r.node))
  check(!inNameOrder(apiAssets), `the API answers alice's assets out of name order (${apiAssets})`)
  await page.goto(`${base}/#/user/${user}`)
  const assets = await panelRows('User-Accessible Assets')
  const assetName = assets.column('Name')
  const connectors = assets.column('Connectors')
  check(connectors >= 0, 'the user\'s assets have a Connectors column')
  const shownAssets = assets.rows.map((r) => r[assetName].text)
  check(inNameOrder(shownAssets), `the user's assets are in name order (${shownAssets})`)
  const ordersRows = assets.rows.filter((r) => r[assetName].text.endsWith('ORDERS')).map((r) => r[connectors]?.text)
  check(JSON.stringify(ordersRows.sort()) === JSON.stringify(['sf', 'sf2']),
    `the two assets named ORDERS show their connectors (${ordersRows})`)
  const pairs = assets.rows.map((r) => `${r[assetName].text} ${r[connectors]?.text}`)
  check(new Set(pairs).size === pairs.length, `every row of the user's assets is told apart (${pairs})`)
  await shot('user-assets-connectors')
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
  // The table is sorted by name, descending, and all its rows are on screen: the export holds
  // them in that order, in either direction.
  check(JSON.stringify(lines.slice(1).map((l) => l.split(',')[0])) === reversed,
    `the CSV rows are in the order shown, descending (${lines.slice(1, 4).map((l) => l.split(',')[0])})`)
  await table.locator('thead th', { hasText: 'Name' }).click()
  await table.locator('thead th', { hasText: 'Name' }).click()
  const again = await settled(() => panelNames('All Assets'), inOrder)
  const exported = (await exportOf(table)).lines.slice(1).map((l) => l.split(',')[0])
  check(inOrder(again) && JSON.stringify(exported) === JSON.stringify(again),
    `the CSV rows are in the order shown, ascending (${exported.slice(0, 3)})`)
})

// The search table gets each page from the node list's workers: its pages, its name order (equal
// names in list order, both ways), a page past the end of a narrower search, and its export.
await step('search paging, sorting and export', async () => {
  await page.goto(`${base}/#/search`)
  await waitForRows('Search Results')
  const table = panel('Search Results')
  const same = (a, b) => JSON.stringify(a) === JSON.stringify(b)
  const shows = async (want, what) => {
    const now = await settled(() => panelNames('Search Results'), (names) => same(names, want))
    check(same(now, want), `${what} (${now.slice(0, 3)}...)`)
  }
  const byText = (a, b) => (a < b ? -1 : a > b ? 1 : 0)
  const inOrder = (dir) =>
    nodes.map((n, i) => [n, i]).sort(([a, i], [b, j]) => dir * byText(displayName(a), displayName(b)) || i - j).map(([n]) => n)
  const names = (list) => list.map(displayName)
  const csvOf = (list) => csvText(['Name', 'Type', 'Connectors'], list.map((n) => [displayName(n), typeText(n), connectorsText(n)]))
  const exported = async () => {
    const [download] = await Promise.all([page.waitForEvent('download'), table.locator('.csv-export').click()])
    return readFile(await download.path(), 'utf8')
  }
  const button = (icon) => table.locator('.q-table__bottom button', { hasText: icon })
  check(nodes.length > 20, `the fixture has more than twenty nodes (${nodes.length})`)

  await shows(names(nodes.slice(0, 10)), 'the search shows the first ten nodes in list order')
  await button('chevron_right').click()
  await shows(names(nodes.slice(10, 20)), 'the next page shows the next ten')
  await button('last_page').click()
  await shows(names(nodes.slice(20, 30)), 'the last page shows the rest')
  await table.locator('thead th', { hasText: 'Name' }).click()
  await shows(names(inOrder(1).slice(0, 10)), 'sorting by name shows the first page in name order')
  await button('chevron_right').click()
  await shows(names(inOrder(1).slice(10, 20)), 'and the next page the next ten')
  await table.locator('thead th', { hasText: 'Name' }).click()
  await shows(names(inOrder(-1).slice(0, 10)), 'sorted by name, descending')
  check((await exported()) === csvOf(inOrder(-1)), 'the export holds every node in the order shown')

  await button('last_page').click()
  await shows(names(inOrder(-1).slice(20, 30)), 'the last page, descending')
  await page.locator('.search-input input').fill('admins')
  const admins = inOrder(-1).filter((n) => displayName(n).toLowerCase().includes('admins'))
  check(admins.length > 1 && admins.length < 10, `the fixture has a few admins groups (${admins.length})`)
  await shows(names(admins), 'a narrower search shows its only page, in the order chosen')
  const label = await table.locator('.q-table__bottom-item').last().innerText()
  check(label.includes(`of ${admins.length}`), `the search counts its matches (${label})`)
  check((await exported()) === csvOf(admins), "the export holds the search's matches in the order shown")
  await page.locator('.search-input input').fill('no such node')
  const empty = await settled(() => table.locator('.q-table__bottom--nodata').allInnerTexts(), (t) => t.join('').includes('No entries'))
  check(empty.join('').includes('No entries'), `a search without matches says so (${empty})`)
})

await step('CSV file names and formula-like names', async () => {
  // Each export of a node page is named after the node and its panel.
  const exports = [
    ['group', analyst, 'direct_members', 'direct_members_users', 'Direct Members - Users', 'Group_ANALYST_Direct_Members_Users.csv'],
    ['group', analyst, 'member_of', 'direct_groups', 'Direct Group Membership', 'Group_ANALYST_Direct_Group_Membership.csv'],
    ['group', analyst, 'member_of', 'inherited_groups', 'Inherited Group Membership', 'Group_ANALYST_Inherited_Group_Membership.csv'],
    ['group', analyst, 'all_members', 'all_members', 'All Group Members', 'Group_ANALYST_All_Group_Members.csv'],
    ['user', alice, 'groups', 'direct_groups', 'Direct Group Membership', 'User_alice_example_com_Direct_Group_Membership.csv'],
    ['tag', finance, 'all_assets', 'all_assets', 'All Tagged Assets', 'Tag_finance_All_Tagged_Assets.csv'],
    ['asset', orders, 'lineage', 'lineage_downstream', 'Downstream Lineage',
      `Asset_${displayName(orders).replaceAll('.', '_')}_Downstream_Lineage.csv`],
  ]
  for (const [kind, node, tab, what, title, want] of exports) {
    await page.goto(`${base}/#/${kind}/${fieldsOf(node).id}/${tab}`)
    await panelMatches(title, `/api/${kind}/${fieldsOf(node).id}/${what}`)
    const { name, lines } = await exportOf(panel(title))
    check(name === want, `the export of "${title}" on ${kind} ${displayName(node)} is ${want} (${name})`)
    check(lines[0].startsWith('Name,'), `that export has its header (${lines[0]})`)
  }
  // Names that a spreadsheet would run as formulas are written with a leading apostrophe; other
  // names are written as they are.
  await page.goto(`${base}/#/groups`)
  await waitForRows('All Groups')
  const { name, lines } = await exportOf(panel('All Groups'))
  check(name === 'All_Groups.csv', `a list's export is named after the list (${name})`)
  for (const [group, line] of [
    ['=SUM(1,2)', `"'=SUM(1,2)",Group,sf`],
    ['+ADMINS', `'+ADMINS,Group,sf`],
    ['-ADMINS', `'-ADMINS,Group,sf`],
    ['@ADMINS', `'@ADMINS,Group,sf`],
    ['<i>QUOTED</i>', `<i>QUOTED</i>,Group,sf`],
    ['ANALYST', `ANALYST,Group,sf`],
  ]) {
    check(lines.includes(line), `the group ${group} is exported as ${line} (${lines.filter((l) => l.includes(group.slice(1, 4)))})`)
  }
  const shownNames = await panel('All Groups').locator('tbody tr td:first-child').allInnerTexts()
  check(shownNames.includes('=SUM(1,2)'), `the page shows a formula-like name as it is (${shownNames})`)
})

await step('names are shown as text', async () => {
  await page.goto(`${base}/#/groups`)
  await waitForRows('All Groups')
  const names = await panelNames('All Groups')
  check(names.includes('<i>QUOTED</i>'), `markup in a name is shown as text (${names})`)
  check((await panel('All Groups').locator('tbody i').count()) === 0, 'no element is built from a name')
})

await step('tab addresses', async () => {
  // Every tab of every node page has its own address; the address without a tab shows the first.
  const pages = [
    ['user', 'User', alice, [['assets', 'Assets', 'User-Accessible Assets'], ['tags', 'Tags', 'User-Accessible Tags'],
      ['groups', 'Groups', 'Inherited Group Membership']]],
    ['group', 'Group', analyst, [['direct_members', 'Direct Members', 'Direct Members - Users'],
      ['member_of', 'Member Of', 'Inherited Group Membership'], ['all_members', 'All Members', 'All Group Members']]],
    ['tag', 'Tag', finance, [['all_assets', 'All Assets', 'All Tagged Assets'], ['direct_assets', 'Direct Assets', 'Directly Tagged Assets'],
      ['users', 'Users', 'User Access']]],
    ['asset', 'Asset', orders, [['direct_access', 'Direct Access', 'Users with Direct Access'],
      ['any_access', 'Any Access', 'Users with Access (Including via Lineage)'], ['hierarchy', 'Hierarchy', 'Upstream Hierarchy'],
      ['lineage', 'Lineage', 'Downstream Lineage']]],
  ]
  for (const [kind, heading, node, tabs] of pages) {
    const id = fieldsOf(node).id
    await page.goto(`${base}/#/${kind}/${id}`)
    const first = await tabShown(heading, tabs[0][1], tabs[0][2])
    check(first.tab === tabs[0][1] && first.panel, `#/${kind}/:id shows its first tab, ${tabs[0][1]} (${first.tab})`)
    for (const [name, label, title] of tabs) {
      await page.goto(`${base}/#/${kind}/${id}/${name}`)
      const shown = await tabShown(heading, label, title)
      check(shown.tab === label && shown.panel, `#/${kind}/:id/${name} shows the tab ${label} with "${title}" (${shown.tab})`)
    }
    // A click on a tab puts the tab into the address.
    const [, label, title] = tabs[1]
    await pageTab(label).click()
    await tabShown(heading, label, title)
    check(addressAfterHash() === `/${kind}/${id}/${tabs[1][0]}`, `a click on ${label} leads to #/${kind}/:id/${tabs[1][0]} (${addressAfterHash()})`)
  }

  // A linked tab survives a reload; back and forward move between tabs.
  const id = fieldsOf(analyst).id
  await page.goto(`${base}/#/group/${id}/member_of`)
  await panelMatches('Direct Group Membership', `/api/group/${id}/direct_groups`)
  await shot('group-member-of-linked')
  await page.reload()
  const reloaded = await tabShown('Group', 'Member Of', 'Direct Group Membership')
  check(reloaded.tab === 'Member Of' && reloaded.panel, `the tab survives a reload (${reloaded.tab})`)
  await pageTab('All Members').click()
  await tabShown('Group', 'All Members', 'All Group Members')
  await pageTab('Direct Members').click()
  await tabShown('Group', 'Direct Members', 'Direct Members - Users')
  const walk = [
    ['back', 'All Members', 'All Group Members', 'all_members'],
    ['back', 'Member Of', 'Direct Group Membership', 'member_of'],
    ['forward', 'All Members', 'All Group Members', 'all_members'],
    ['forward', 'Direct Members', 'Direct Members - Users', 'direct_members'],
  ]
  for (const [move, label, title, name] of walk) {
    await (move === 'back' ? page.goBack() : page.goForward())
    const shown = await tabShown('Group', label, title)
    check(shown.tab === label && shown.panel && addressAfterHash() === `/group/${id}/${name}`,
      `${move} shows the tab ${label} at #/group/:id/${name} (${shown.tab}, ${addressAfterHash()})`)
  }
  // Moving between tabs keeps the page: its answers are not asked for again.
  const before = apiRequests.length
  await page.goBack()
  await tabShown('Group', 'All Members', 'All Group Members')
  check(apiRequests.length === before, `moving between tabs asks for nothing again (${apiRequests.slice(before)})`)
})

await step('ids of another kind and unknown ids', async () => {
  const unknown = '00000000-0000-0000-0000-000000000000'
  const wrong = [
    ['user', fieldsOf(analyst).id, 'a group'],
    ['group', fieldsOf(alice).id, 'a user'],
    ['tag', fieldsOf(orders).id, 'an asset'],
    ['asset', fieldsOf(finance).id, 'a tag'],
    ['user', unknown, 'no node'],
    ['asset', unknown, 'no node'],
  ]
  for (const [kind, id, what] of wrong) {
    // The previous case's not-found page is left first: a hash change keeps it on screen until the
    // new page has looked its id up, and a wait for it must see the new page's own answer.
    await page.goto(`${base}/#/search`)
    await page.locator('.not-found').waitFor({ state: 'detached', timeout: 10000 })
    const before = apiRequests.length
    await page.goto(`${base}/#/${kind}/${id}`)
    await page.locator('.not-found').waitFor({ timeout: 10000 })
    const headings = await page.locator('.page-heading').count()
    const asked = apiRequests.slice(before).filter((p) => p.startsWith(`/api/${kind}/`))
    check(headings === 0 && asked.length === 0,
      `#/${kind}/:id for ${what} shows the not-found page and asks nothing (${headings} headings, ${asked})`)
  }
  await shot('user-page-of-a-group')
  await page.goto(`${base}/#/group/${fieldsOf(analyst).id}/no_such_tab`)
  await page.locator('.not-found').waitFor({ timeout: 10000 })
  check(await page.locator('.not-found').isVisible(), 'a tab that the page does not have shows the not-found page')
  await page.goto(`${base}/#/group/${fieldsOf(analyst).id}/member_of/more`)
  await page.locator('.not-found').waitFor({ timeout: 10000 })
  check(await page.locator('.not-found').isVisible(), 'an address below a tab shows the not-found page')
})

await step('the header and the page tabs have names of their own', async () => {
  await page.goto(`${base}/#/group/${fieldsOf(analyst).id}`)
  await waitForRows('Direct Members - Users')
  // Each group holds exactly its own tabs, found by their accessible names (the header's
  // icons are hidden from them).
  const header = page.getByRole('navigation', { name: 'Main', exact: true })
  const own = page.getByRole('tablist', { name: 'Group tabs', exact: true })
  for (const [list, what, names] of [
    [header, 'the header navigation', ['Search', 'Users', 'Groups', 'Tags', 'Assets']],
    [own, "the page's tab list", ['Direct Members', 'Member Of', 'All Members']],
  ]) {
    const found = await Promise.all(names.map((name) => list.getByRole('tab', { name, exact: true }).count()))
    const all = await list.getByRole('tab').count()
    check(found.every((n) => n === 1) && all === names.length, `${what} holds its ${names.length} tabs only (${found}; ${all} in all)`)
  }
  await header.getByRole('tab', { name: 'Users', exact: true }).click()
  await page.waitForURL(/#\/users$/)
  check(await panel('All Users').isVisible(), 'a header tab leads to its section')
})

// A panel is asked for when its tab is first shown: an asset page asks for its first tab's
// panels and its tags, and each further tab's panels when that tab is opened, once.
await step('a node page asks for a tab\'s panels when the tab is opened', async () => {
  const id = fieldsOf(orders).id
  const asked = (since) =>
    apiRequests.slice(since).filter((p) => p.startsWith(`/api/asset/${id}/`)).map((p) => p.split('/').pop()).sort()
  const cases = [
    ['', 'Users with Direct Access', ['tags', 'users']],
    ['/hierarchy', 'Downstream Hierarchy', ['hierarchy_downstream', 'hierarchy_upstream', 'tags']],
    ['/lineage', 'Upstream Lineage', ['lineage_downstream', 'lineage_upstream', 'tags']],
  ]
  for (const [tab, title, want] of cases) {
    // A page is made anew only for another node, so each case starts from the search.
    await page.goto(`${base}/#/search`)
    await waitForRows('Search Results')
    const before = apiRequests.length
    await page.goto(`${base}/#/asset/${id}${tab}`)
    await panelMatches(title, `/api/asset/${id}/${want.find((w) => w !== 'tags')}`)
    await page.locator('.asset-tags .q-chip').first().waitFor()
    await page.waitForTimeout(300)
    const got = asked(before)
    check(JSON.stringify(got) === JSON.stringify(want), `#/asset/:id${tab} asks for ${want} only (${got})`)
  }
  const before = apiRequests.length
  await pageTab('Any Access').click()
  await panelMatches('Users with Access (Including via Lineage)', `/api/asset/${id}/all_users`)
  await pageTab('Lineage').click()
  await tabShown('Asset', 'Lineage', 'Upstream Lineage')
  await page.waitForTimeout(300)
  const got = asked(before)
  check(JSON.stringify(got) === JSON.stringify(['all_users']),
    `opening a tab asks for its panels, a tab opened before asks for nothing (${got})`)
})

// axe-core checks each page as it is shown (every tab of the node pages); a violation of impact
// "serious" or "critical" fails, named by its rule and the elements it found.
const axeSource = await readFile(new URL('../node_modules/axe-core/axe.min.js', import.meta.url), 'utf8')
async function axeViolations() {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ content: axeSource })
  return page.evaluate(async () => {
    const result = await window.axe.run(document)
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      targets: v.nodes.map((n) => n.target.join(' ')),
      first: [...v.nodes[0].any, ...v.nodes[0].all, ...v.nodes[0].none].map((c) => c.message).join(' '),
    }))
  })
}
// Waits until every panel of a node page's shown tab shows rows or says that it has none.
const tabAnswered = () =>
  page.waitForFunction(() => {
    const tables = [...document.querySelectorAll('.corbel-page .q-tab-panel .corbel-table')]
    const answered = (t) => t.querySelector('tbody tr td') || t.querySelector('.q-table__bottom--nodata')?.innerText.includes('No entries')
    return tables.length > 0 && tables.every(answered)
  }, null, { timeout: 10000 })
const focusShownTab = async () => {
  const tab = page.locator('.corbel-page [role="tab"][aria-selected="true"]')
  if ((await tab.count()) !== 1) return false
  await tab.focus()
  return true
}
await step('no serious accessibility violations', async () => {
  const pages = [
    ['/search', 'Search Results'],
    ...['users', 'groups', 'tags', 'assets'].map((list) => [`/${list}`, `All ${list[0].toUpperCase()}${list.slice(1)}`]),
    ...['assets', 'tags', 'groups'].map((tab) => [`/user/${fieldsOf(alice).id}/${tab}`]),
    ...['direct_members', 'member_of', 'all_members'].map((tab) => [`/group/${fieldsOf(analyst).id}/${tab}`]),
    ...['all_assets', 'direct_assets', 'users'].map((tab) => [`/tag/${fieldsOf(finance).id}/${tab}`]),
    ...['direct_access', 'any_access', 'hierarchy', 'lineage'].map((tab) => [`/asset/${fieldsOf(orders).id}/${tab}`]),
  ]
  for (const [address, title] of pages) {
    await page.goto(`${base}/#${address}`)
    // A node page is shown once every panel of its tab shows rows or says it has none, and an
    // asset's tags are drawn.
    if (title) await waitForRows(title)
    else await tabAnswered()
    if (address.startsWith('/asset/')) await page.locator('.asset-tags .q-chip').first().waitFor()
    // The pointer rests where it hovers nothing; a node page's shown tab has the keyboard focus,
    // which shades the tab behind its label.
    await page.mouse.move(1275, 855)
    const tab = await focusShownTab()
    // Colours are read once they have stopped changing (a tab's colour fades in).
    await page.waitForFunction(() =>
      document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity))
    const violations = await axeViolations()
    const bad = violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    const others = violations.filter((v) => !bad.includes(v)).map((v) => `${v.id} (${v.impact})`)
    const shown = address.replace(/[0-9a-f-]{36}/, ':id')
    check(bad.length === 0,
      `axe finds no serious violation on #${shown}${tab ? ' with its tab focused' : ''} (${bad.map((v) => `${v.id}: ${v.targets.join(', ')} [${v.first}]`).join('; ')})` +
      (others.length ? `; lesser: ${others.join(', ')}` : ''))
  }
  await page.goto(`${base}/#/asset/${fieldsOf(orders).id}`)
  await page.locator('.asset-tags .q-chip').first().waitFor()
  await shot('asset-tags-and-tabs')
})

// The text of the focused element, when it is a top-level heading.
const focusedHeading = () =>
  page.evaluate(() => {
    const shown = document.activeElement
    return shown?.tagName === 'H1' ? shown.innerText : `(${shown?.tagName ?? 'nothing'} focused)`
  })
await step('every page has a heading, and focus moves to it', async () => {
  // A move to another page moves focus to the new page's one top-level heading, however it is
  // made: a header tab, a link in a table, back and forward, an address typed.
  const headerTab = (name) => page.getByRole('navigation', { name: 'Main', exact: true }).getByRole('tab', { name, exact: true })
  const moves = [
    ['a header tab', () => headerTab('Groups').click(), 'All Groups'],
    ['a link in a list', () => panel('All Groups').locator('tbody a', { hasText: 'ANALYST' }).click(), 'Group: ANALYST'],
    ['back', () => page.goBack(), 'All Groups'],
    ['forward', () => page.goForward(), 'Group: ANALYST'],
    ['the header\'s search tab', () => headerTab('Search').click(), 'Search'],
    ['an address', () => page.goto(`${base}/#/user/${fieldsOf(alice).id}/groups`), 'User: alice@example.com'],
    ['an address of no node', () => page.goto(`${base}/#/group/00000000-0000-0000-0000-000000000000`),
      'Nothing here: this page does not exist.'],
    ['an unknown address', () => page.goto(`${base}/#/no/such/page`), 'Nothing here: this page does not exist.'],
  ]
  await page.goto(`${base}/#/users`)
  await waitForRows('All Users')
  for (const [how, move, heading] of moves) {
    await move()
    const shown = await settled(focusedHeading, (now) => now === heading)
    const headings = await page.locator('.corbel-page h1').count()
    check(shown === heading && headings === 1, `after ${how} focus is on the page's heading "${heading}" (${shown}; ${headings} headings)`)
  }
  // A tab of the same page chosen from the keyboard keeps focus on that tab.
  await page.goto(`${base}/#/group/${fieldsOf(analyst).id}`)
  await settled(focusedHeading, (now) => now === 'Group: ANALYST')
  await pageTab('Member Of').focus()
  await page.keyboard.press('Enter')
  await tabShown('Group', 'Member Of', 'Direct Group Membership')
  await page.waitForTimeout(300)
  const focused = await page.evaluate(() => document.activeElement?.closest('[role="tab"]')?.innerText ?? document.activeElement?.tagName)
  check(focused === 'Member Of', `a tab of the page chosen with Enter keeps focus (${focused})`)
})

await step('the keyboard road from the search box to a node page', async () => {
  // The first page of a visit gives focus to the search box; Enter there opens the first result
  // in the table's order.
  const searchBox = () => page.evaluate(() => document.activeElement?.closest('.search-input') !== null)
  const open = async () => {
    await page.goto(`${base}/#/search`)
    await page.reload()
    await waitForRows('Search Results')
    return settled(searchBox, (now) => now)
  }
  const admins = nodes.filter((n) => displayName(n).toLowerCase().includes('admins'))
  const last = admins.map(displayName).sort(byText).at(-1)
  const cases = [
    ['alice@', false, `#/user/${fieldsOf(alice).id}`, 'User: alice@example.com'],
    ['ADMINS', false, `#/group/${fieldsOf(admins[0]).id}`, `Group: ${displayName(admins[0])}`],
    ['ADMINS', true, `#/group/${fieldsOf(byName('Group', last)).id}`, `Group: ${last}`],
  ]
  for (const [query, descending, address, heading] of cases) {
    check(await open(), 'the search box has focus when the visit starts')
    // Enter may come before the table shows the query's matches.
    await page.keyboard.type(query)
    if (descending) {
      await settled(() => panel('Search Results').getAttribute('data-shown-key'), (key) => key === query)
      const header = panel('Search Results').locator('thead th', { hasText: 'Name' })
      await header.click()
      await header.click()
      await settled(() => panelNames('Search Results'), (names) => names[0] === last)
      await page.locator('.search-input input').focus()
    }
    await page.keyboard.press('Enter')
    await page.waitForURL((url) => url.hash === address, { timeout: 10000 }).catch(() => {})
    const shown = await settled(focusedHeading, (now) => now === heading)
    check(new URL(page.url()).hash === address && shown === heading,
      `Enter after "${query}"${descending ? ' sorted by name, descending,' : ''} opens ${heading} and focuses its heading (${new URL(page.url()).hash}, ${shown})`)
    // The next case reloads the page, which would cut off the calls of this one.
    await tabAnswered()
  }
  // Without a match Enter stays on the search.
  await open()
  await page.keyboard.type('no such node')
  await settled(() => panel('Search Results').locator('.q-table__bottom--nodata').allInnerTexts(), (t) => t.join('').includes('No entries'))
  await page.keyboard.press('Enter')
  await page.waitForTimeout(500)
  check(new URL(page.url()).hash === '#/search', `Enter without a match stays on the search (${new URL(page.url()).hash})`)
  await shot('search-keyboard')
})

const errorsBefore = consoleErrors.length
check(errorsBefore === 0, `no console errors (${consoleErrors.join(' | ')})`)
check(foreignRequests.length === 0, `no request leaves the server (${foreignRequests})`)

await step('failed API calls and unknown pages', async () => {
  // A call that fails is written to the console and its panel says that loading failed; the
  // panels whose calls answered show their rows, and an empty answer still says "No entries".
  const id = fieldsOf(analyst).id
  const failing = [
    ['**/api/group/*/inherited_groups', (route) => route.fulfill({ status: 500, body: 'failed' })],
    ['**/api/group/*/direct_members_users', (route) => route.abort()],
  ]
  for (const [pattern, handler] of failing) await page.route(pattern, handler)
  const emptyText = (title) => panel(title).locator('.q-table__bottom--nodata').allInnerTexts().then((t) => t.join(''))
  for (const [tab, what, title, okWhat, okTitle] of [
    ['member_of', 'inherited_groups', 'Inherited Group Membership', 'direct_groups', 'Direct Group Membership'],
    ['direct_members', 'direct_members_users', 'Direct Members - Users', 'direct_members_groups', 'Direct Members - Groups'],
  ]) {
    await page.goto(`${base}/#/group/${id}/${tab}`)
    const said = await settled(() => emptyText(title), (now) => now.includes('Loading failed'))
    check(said.includes('Loading failed') && !said.includes('No entries'), `a failed "${title}" says that loading failed (${said})`)
    check(consoleErrors.some((e) => e.includes(`/api/group/${id}/${what}`)), `the failed call for "${title}" is written to the console`)
    check(await panel(title).isVisible(), 'the page stays whole with an empty table')
    // The panel beside it shows its answer (an empty one as "No entries").
    await panelMatches(okTitle, `/api/group/${id}/${okWhat}`)
    await shot(`failed-${tab}`)
  }
  for (const [pattern] of failing) await page.unroute(pattern)

  await page.route('**/api/users', (route) => route.fulfill({ status: 503, body: '' }))
  await page.goto(`${base}/#/users`)
  const list = await settled(() => emptyText('All Users'), (now) => now.includes('Loading failed'))
  check(list.includes('Loading failed'), `a failed list says that loading failed (${list})`)
  await page.unroute('**/api/users')

  await page.route('**/api/asset/*/tags', (route) => route.fulfill({ status: 500, body: '' }))
  await page.goto(`${base}/#/asset/${fieldsOf(orders).id}`)
  const tags = await settled(() => page.locator('.asset-tags').innerText(), (now) => now.includes('Loading failed'))
  check(tags.includes('Loading failed') && !tags.includes('None'), `failed asset tags say that loading failed (${tags})`)
  await page.unroute('**/api/asset/*/tags')

  // Without the node list nothing can tell an id's kind: the search says that loading failed and
  // a node page is shown under its id.
  await page.route('**/api/nodes', (route) => route.fulfill({ status: 500, body: '' }))
  await page.goto(`${base}/#/search`)
  await page.reload()
  const search = await settled(() => emptyText('Search Results'), (now) => now.includes('Loading failed'))
  check(search.includes('Loading failed'), `a failed node list says that loading failed (${search})`)
  await page.goto(`${base}/#/group/${id}/all_members`)
  const all = await panelMatches('All Group Members', `/api/group/${id}/all_members`)
  check(all.includes('alice@example.com'), 'a node page still shows its panels without the node list')
  check((await page.locator('.page-heading').innerText()) === `Group: ${id}`, 'and is headed by its id')
  await page.unroute('**/api/nodes')
  await page.reload()
  // The address changes only once the reloaded page runs again; a change of the part after "#"
  // made while it still starts is not seen by its router.
  await page.locator('.page-heading').waitFor()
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
