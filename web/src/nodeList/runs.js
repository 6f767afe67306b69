// Turns the runs the dealer sends (dealer.js) back into list elements.

const decoder = new TextDecoder()

export const textOf = (bytes) => decoder.decode(bytes)

// The elements of a run, which is the text of one JSON array. Throws when the run is not valid
// JSON or holds another number of elements than the dealer counted.
export function parseRun(run) {
  const list = JSON.parse(textOf(run.bytes))
  if (!Array.isArray(list) || list.length !== run.count) {
    throw new Error('a run of the node list is not whole')
  }
  return list
}
