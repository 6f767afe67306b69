import { shallowRef, markRaw } from 'vue'
import { fetchAnswer, fetchJson } from './api.js'
import { displayName } from './nodes.js'

// The start-up fetches: every node (the search list) and the last fetch time. The node list is
// large, so it is kept out of Vue's deep reactivity and its search keys are computed once.
// `nodesFailed` tells a failed node list from an empty one.
export const nodes = shallowRef(markRaw([]))
export const searchKeys = shallowRef([])
export const nodesLoaded = shallowRef(false)
export const nodesFailed = shallowRef(false)
export const lastFetch = shallowRef(null)

export async function loadStartup() {
  const [list, last] = await Promise.all([
    fetchAnswer('/api/nodes'),
    fetchJson('/api/last_fetch', null),
  ])
  const rows = !list.failed && Array.isArray(list.value) ? list.value : []
  searchKeys.value = rows.map((n) => displayName(n).toLowerCase())
  nodes.value = markRaw(rows)
  nodesFailed.value = list.failed
  nodesLoaded.value = true
  // 0 stands for a graph without a recorded fetch time: the header then says "unknown".
  if (last && Number.isFinite(last.last_fetch_timestamp) && last.last_fetch_timestamp > 0) {
    lastFetch.value = new Date(last.last_fetch_timestamp * 1000)
  }
}
