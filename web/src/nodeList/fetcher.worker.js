import { BufferPool, dealList } from './dealer.js'

// Fetches the node list off the page's thread and deals it out to the shards (see dealer.js).
// It is started before the app has loaded (index.html), so the fetch begins at once: {url}
// starts it, and what comes before the shards are known is held, the fetcher's own answer too.
// {ports} (one MessagePort per shard) hands the shards over; the shards give the runs' buffers
// back on them. The answer is {failed: false, total} or {failed: true, error}.

let ports = null
let next = 0
const held = []
const pool = new BufferPool()

function send(message, transfer, to) {
  if (!ports) return held.push([message, transfer, to])
  if (to === 'page') self.postMessage(message)
  else if (to === 'all') for (const port of ports) port.postMessage(message)
  else if (to === 'first') ports[0].postMessage(message, transfer)
  else {
    ports[next].postMessage(message, transfer)
    next = (next + 1) % ports.length
  }
}

self.onmessage = ({ data }) => {
  if (data.ports) {
    ports = data.ports
    for (const port of ports) port.onmessage = ({ data: back }) => pool.give(back.buffer)
    for (const args of held.splice(0)) send(...args)
    return
  }
  // The browser's cache is left out: each visit asks anew, since the graph may have been
  // fetched again, and storing tens of megabytes there only costs time.
  dealList(fetch(data.url, { cache: 'no-store' }), send, pool).then(
    (total) => send({ failed: false, total }, [], 'page'),
    (error) => send({ failed: true, error: String(error?.message ?? error) }, [], 'page'),
  )
}
