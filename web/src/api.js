// Every API call of the UI. A failed call is written to the console and answers `fallback`, so
// a page shows an empty table instead of breaking.
export async function fetchJson(path, fallback = []) {
  try {
    const response = await fetch(path)
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`)
    return await response.json()
  } catch (error) {
    console.error(`Fetching ${path} failed:`, error)
    return fallback
  }
}

// Node ids are UUIDs; anything else in a route would change which API path is asked.
export function nodePath(kind, id, what) {
  return `/api/${kind}/${encodeURIComponent(id)}/${what}`
}
