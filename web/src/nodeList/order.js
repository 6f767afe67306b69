// The orders the search table shows nodes in: the list's own order (by position), or by name,
// ascending or descending, with equal names in list order. Names compare as the table's sort
// compares cell texts.

function compareNames(a, b) {
  return a < b ? -1 : a > b ? 1 : 0
}

// Compares two shown nodes by name and list position; `sort` is null, "asc" or "desc".
export function compareShown(sort, nameA, indexA, nameB, indexB) {
  if (sort) {
    const byName = compareNames(nameA, nameB)
    if (byName !== 0) return sort === 'desc' ? -byName : byName
  }
  return indexA - indexB
}

// Merges the shards' answers, each {indices, names} (list positions, and names when sorted) in
// `sort`'s order, into the first `end` entries overall: {shard, index, at}, where `at` is the
// entry's place in its shard's answer.
export function mergeShown(answers, sort, end) {
  const at = answers.map(() => 0)
  const out = []
  while (out.length < end) {
    let best = -1
    for (let s = 0; s < answers.length; s++) {
      const a = answers[s]
      if (at[s] >= a.indices.length) continue
      if (best < 0) {
        best = s
        continue
      }
      const b = answers[best]
      const i = at[s]
      const j = at[best]
      const order = compareShown(sort, a.names?.[i], a.indices[i], b.names?.[j], b.indices[j])
      if (order < 0) best = s
    }
    if (best < 0) break
    out.push({ shard: best, index: answers[best].indices[at[best]], at: at[best] })
    at[best]++
  }
  return out
}

// The search filter's form of a query: a node matches when its lower-case name contains it; the
// empty form matches every node.
export function queryKey(query) {
  return (query || '').trim().toLowerCase()
}
