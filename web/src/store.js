import { shallowRef } from 'vue'
import { fetchJson } from './api.js'
import { openNodeList } from './nodeList/client.js'

// The start-up fetches: every node (the search list) and the last fetch time. The node list is
// held off the page's thread (see nodeList/client.js); the page asks it for what it shows.
// `nodesFailed` tells a failed node list from an empty one.
export const nodesLoaded = shallowRef(false)
export const nodesFailed = shallowRef(false)
export const lastFetch = shallowRef(null)

let nodeList = null

export async function loadStartup() {
  try {
    nodeList = openNodeList('/api/nodes')
  } catch (error) {
    console.error('Fetching /api/nodes failed:', error)
  }
  const [list, last] = await Promise.all([
    nodeList ? nodeList.loaded : { failed: true },
    fetchJson('/api/last_fetch', null),
  ])
  nodesFailed.value = list.failed
  nodesLoaded.value = true
  // 0 stands for a graph without a recorded fetch time: the header then says "unknown".
  if (last && Number.isFinite(last.last_fetch_timestamp) && last.last_fetch_timestamp > 0) {
    lastFetch.value = new Date(last.last_fetch_timestamp * 1000)
  }
}

// The asks of the loaded node list: a page of a search, all of its matches, or the node of a
// node page (see nodeList/client.js). A list that failed to load answers `nothing`.
const askList = (ask, nothing) => (nodesFailed.value ? Promise.resolve(nothing) : ask(nodeList))

export const searchNodes = (request) =>
  askList((list) => list.page(request), { rows: [], total: 0, page: 1 })
export const allSearchedNodes = (request) => askList((list) => list.all(request), [])
export const findNode = (page, id) => askList((list) => list.find(page, id), undefined)
