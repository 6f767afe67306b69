import { displayName, isPageNode } from '../nodes.js'
import { compareShown, queryKey } from './order.js'
import { parseRun, textOf } from './runs.js'

// One share of the node list: the runs the dealer deals to it, parsed, with each node's list
// position. The page asks it for the matches of a query, in an order, and for the nodes at given
// positions; it answers each ask with the ask's `id`. The names and search keys are made once
// the share is complete, so that they take no time from the parsing while the list arrives.

const rows = []
const positions = []
let names = []
let keys = []
let failed = false

function add(list, first) {
  for (let i = 0; i < list.length; i++) {
    rows.push(list[i])
    positions.push(first + i)
  }
}

function nameAll() {
  try {
    names = rows.map(displayName)
    keys = names.map((name) => name.toLowerCase())
  } catch (error) {
    console.error('Reading the node list failed: a node has no name', error)
    failed = true
  }
}

// Parses one run, then gives its buffer back to the dealer on `port`.
function takeRun(message, port) {
  try {
    if (failed) return
    if (message.whole) {
      // Not an array: valid JSON is an empty list, anything else a failed one.
      JSON.parse(textOf(message.whole))
      return
    }
    add(parseRun(message), message.first)
  } catch (error) {
    console.error('Reading the node list failed:', error)
    failed = true
  } finally {
    const buffer = (message.bytes ?? message.whole).buffer
    port?.postMessage({ buffer }, [buffer])
  }
}

// The matches of the last query asked, as indexes into `rows`, and their sorted forms.
let matchedQuery = null
let matched = null
let sortedMatches = new Map()

function matchesOf(query) {
  const q = queryKey(query)
  if (q !== matchedQuery) {
    const out = []
    if (!q) for (let i = 0; i < rows.length; i++) out.push(i)
    else for (let i = 0; i < keys.length; i++) if (keys[i].includes(q)) out.push(i)
    matchedQuery = q
    matched = out
    sortedMatches = new Map()
  }
  return matched
}

function orderedMatches(query, sort) {
  const all = matchesOf(query)
  if (!sort) return all
  if (!sortedMatches.has(sort)) {
    // Local indexes are in list order, so they order equal names as the list does.
    sortedMatches.set(sort, [...all].sort((a, b) => compareShown(sort, names[a], a, names[b], b)))
  }
  return sortedMatches.get(sort)
}

// The local index of the node at list position `position`, or -1.
function localIndex(position) {
  let lo = 0
  let hi = positions.length - 1
  while (lo <= hi) {
    const mid = (lo + hi) >> 1
    if (positions[mid] === position) return mid
    if (positions[mid] < position) lo = mid + 1
    else hi = mid - 1
  }
  return -1
}

// The first `need` matches in order: their count, list positions and (when sorted) names, and
// the matches themselves as indexes into `rows`.
function shown(query, sort, need) {
  const order = orderedMatches(query, sort)
  const top = order.slice(0, need)
  return {
    count: order.length,
    indices: top.map((i) => positions[i]),
    names: sort ? top.map((i) => names[i]) : null,
    top,
  }
}

const asks = {
  view: ({ query, sort, need }) => {
    const { top, ...answer } = shown(query, sort, need)
    return answer
  },
  rows: ({ indices }) => ({ rows: indices.map((p) => rows[localIndex(p)]) }),
  all: ({ query, sort }) => {
    const { top, ...answer } = shown(query, sort, Infinity)
    return { ...answer, rows: top.map((i) => rows[i]) }
  },
  find: ({ page, nodeId }) => {
    const i = rows.findIndex((row) => isPageNode(row, page, nodeId))
    return i < 0 ? { index: -1 } : { index: positions[i], row: rows[i] }
  },
}

function handle(data, port) {
  if (data.op === 'run') return takeRun(data, port)
  if (data.op === 'end') {
    if (data.failed) failed = true
    if (!failed) nameAll()
    return self.postMessage({ loaded: true, count: rows.length, failed })
  }
  let answer
  try {
    answer = asks[data.op](data)
  } catch (error) {
    answer = { error: String(error?.message ?? error) }
  }
  self.postMessage({ id: data.id, ...answer })
}

// The runs come on the port that {op: "feed"} hands over; the page's asks come directly.
self.onmessage = ({ data }) => {
  if (data.op !== 'feed') return handle(data)
  data.port.onmessage = (event) => handle(event.data, data.port)
}
