// Every API call of the UI. A failed call is written to the console. `fetchAnswer` says whether
// the call failed, so that a panel can tell a failed call from an empty answer; `fetchJson`
// answers `fallback` for a failed call.
export async function fetchAnswer(path) {
  try {
    const response = await fetch(path)
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`)
    return { failed: false, value: await response.json() }
  } catch (error) {
    console.error(`Fetching ${path} failed:`, error)
    return { failed: true, value: undefined }
  }
}

export async function fetchJson(path, fallback = []) {
  const answer = await fetchAnswer(path)
  return answer.failed ? fallback : answer.value
}

// Node ids are UUIDs; anything else in a route would change which API path is asked.
export function nodePath(kind, id, what) {
  return `/api/${kind}/${encodeURIComponent(id)}/${what}`
}
