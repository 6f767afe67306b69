import { mergeShown } from './order.js'

// The node list of a large graph is tens of megabytes of JSON. Downloading, parsing and searching
// it on the page's own thread would hold the page up for seconds, so it is held by shard workers
// instead: a fetcher worker deals the list out to them while it arrives (see dealer.js), each
// parses its share in parallel, and the page asks them for what it shows (one page of matches,
// one node, or all matches for an export). The list order and the table's name order are kept
// across the shares by each node's position in the list.

function shardCount() {
  const cores = Number(globalThis.navigator?.hardwareConcurrency) || 2
  return Math.max(1, Math.min(4, cores - 1))
}

function workerFailure(worker, what) {
  return new Promise((resolve) => {
    worker.addEventListener('error', (event) => {
      console.error(`The ${what} worker failed:`, event.message ?? event)
      resolve({ failed: true })
    })
  })
}

// The fetcher that index.html started for `url`, or a new one where it did not start one or the
// one it started failed.
function fetcherOf(url) {
  const early = globalThis.corbelNodeListFetcher
  delete globalThis.corbelNodeListFetcher
  if (early?.url === url && !early.failed) {
    early.worker.onerror = null
    return early.worker
  }
  const worker = new Worker(new URL('./fetcher.worker.js', import.meta.url), { type: 'module' })
  worker.postMessage({ url })
  return worker
}

function startNodeList(url) {
  const fetcher = fetcherOf(url)
  const shards = Array.from({ length: shardCount() }, () =>
    new Worker(new URL('./shard.worker.js', import.meta.url), { type: 'module' }),
  )
  const waiting = shards.map(() => new Map())
  let asked = 0

  const shardLoads = shards.map(
    (shard, s) =>
      new Promise((resolve) => {
        shard.addEventListener('message', ({ data }) => {
          if (data.loaded) return resolve(data)
          const reply = waiting[s].get(data.id)
          waiting[s].delete(data.id)
          reply?.(data)
        })
        workerFailure(shard, 'node list').then(resolve)
      }),
  )
  const ports = shards.map((shard) => {
    const channel = new MessageChannel()
    shard.postMessage({ op: 'feed', port: channel.port1 }, [channel.port1])
    return channel.port2
  })
  const dealt = Promise.race([
    new Promise((resolve) => fetcher.addEventListener('message', ({ data }) => resolve(data))),
    workerFailure(fetcher, 'node list fetcher'),
  ]).then((deal) => {
    fetcher.terminate()
    if (deal.failed) console.error(`Fetching ${url} failed:`, deal.error)
    return deal
  })
  fetcher.postMessage({ ports }, ports)

  // {failed, total}: the list is loaded when it has all been dealt out and every shard has
  // parsed its share.
  const loaded = Promise.all([dealt, ...shardLoads]).then(([deal, ...parts]) => {
    const held = parts.reduce((sum, p) => sum + (p.count ?? 0), 0)
    const failed = deal.failed || parts.some((p) => p.failed) || held !== deal.total
    return { failed, total: failed ? 0 : held }
  })

  const ask = (s, message) =>
    new Promise((resolve, reject) => {
      const id = ++asked
      waiting[s].set(id, (answer) => (answer.error ? reject(new Error(answer.error)) : resolve(answer)))
      shards[s].postMessage({ ...message, id })
    })
  const askAll = (message) => Promise.all(shards.map((_, s) => ask(s, message)))

  // The nodes at the merged entries, in their order.
  async function rowsAt(entries) {
    const wanted = shards.map(() => [])
    for (const e of entries) wanted[e.shard].push(e.index)
    const answers = await Promise.all(
      wanted.map((indices, s) => (indices.length ? ask(s, { op: 'rows', indices }) : { rows: [] })),
    )
    const next = shards.map(() => 0)
    return entries.map((e) => answers[e.shard].rows[next[e.shard]++])
  }

  const sortOf = ({ sortBy, descending }) => (sortBy === 'name' ? (descending ? 'desc' : 'asc') : null)

  return {
    loaded,

    // One page of the nodes whose name contains `query`, in the table's order: {rows, total,
    // page}, where `page` is the asked page or, past the end, the last one.
    async page({ query, sortBy, descending, page, rowsPerPage }) {
      const sort = sortOf({ sortBy, descending })
      const answers = await askAll({ op: 'view', query, sort, need: page * rowsPerPage })
      const total = answers.reduce((sum, a) => sum + a.count, 0)
      const shownPage = Math.min(page, Math.max(1, Math.ceil(total / rowsPerPage)))
      const start = (shownPage - 1) * rowsPerPage
      const entries = mergeShown(answers, sort, start + rowsPerPage).slice(start)
      return { rows: await rowsAt(entries), total, page: shownPage }
    },

    // Every node whose name contains `query`, in the table's order.
    async all({ query, sortBy, descending }) {
      const sort = sortOf({ sortBy, descending })
      const answers = await askAll({ op: 'all', query, sort })
      return mergeShown(answers, sort, Infinity).map((e) => answers[e.shard].rows[e.at])
    },

    // The first node in the list that the page of kind `page` for `id` shows, or undefined.
    async find(page, id) {
      const answers = await askAll({ op: 'find', page, nodeId: id })
      const found = answers.filter((a) => a.index >= 0).sort((a, b) => a.index - b.index)
      return found[0]?.row
    },
  }
}

// The node list of `url`, started on the first call; later calls answer the same list.
const started = new Map()

export function openNodeList(url) {
  if (!started.has(url)) started.set(url, startNodeList(url))
  return started.get(url)
}
