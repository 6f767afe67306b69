import { createArrayParser } from './jsonArray.js'

// Every API call of the UI. A failed call is written to the console. `fetchAnswer` says whether
// the call failed, so that a panel can tell a failed call from an empty answer; `fetchJson`
// answers `fallback` for a failed call. `fetchArrayAnswer` is `fetchAnswer` for an answer that is
// a JSON array: it parses the array while it arrives, so that the parsing of a long list overlaps
// its download.
async function fetchRead(path, read) {
  try {
    const response = await fetch(path)
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`)
    return { failed: false, value: await read(response) }
  } catch (error) {
    console.error(`Fetching ${path} failed:`, error)
    return { failed: true, value: undefined }
  }
}

async function readArray(response) {
  const parser = createArrayParser()
  const decoder = new TextDecoder()
  const reader = response.body.getReader()
  for (;;) {
    const { done, value } = await reader.read()
    if (done) break
    parser.push(decoder.decode(value, { stream: true }))
  }
  parser.push(decoder.decode())
  return parser.finish()
}

export const fetchAnswer = (path) => fetchRead(path, (response) => response.json())
export const fetchArrayAnswer = (path) => fetchRead(path, readArray)

export async function fetchJson(path, fallback = []) {
  const answer = await fetchAnswer(path)
  return answer.failed ? fallback : answer.value
}

// Node ids are UUIDs; anything else in a route would change which API path is asked.
export function nodePath(kind, id, what) {
  return `/api/${kind}/${encodeURIComponent(id)}/${what}`
}
