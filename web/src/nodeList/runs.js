// Turns the runs the dealer sends (dealer.js) back into list elements.

const OPEN = new Uint8Array([0x5b])
const CLOSE = new Uint8Array([0x5d])

// The text of `parts` in one piece: one decoding, and a flat string for the parser.
export function textOf(parts) {
  let length = 0
  for (const part of parts) length += part.length
  const bytes = new Uint8Array(length)
  let at = 0
  for (const part of parts) {
    bytes.set(part, at)
    at += part.length
  }
  return new TextDecoder().decode(bytes)
}

// The elements of a run. The first run has the list's "[" and the last its "]"; the others get
// brackets of their own. Throws when the run is not valid JSON or holds another number of
// elements than the dealer counted.
export function parseRun(run) {
  const parts = [...(run.isFirst ? [] : [OPEN]), ...run.parts, ...(run.isLast ? [] : [CLOSE])]
  const list = JSON.parse(textOf(parts))
  if (!Array.isArray(list) || list.length !== run.count) {
    throw new Error('a run of the node list is not whole')
  }
  return list
}
