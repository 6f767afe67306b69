import { shallowRef } from 'vue'
import { fetchJson } from './api.js'

// Fetches each of `paths` (name → API path) once and keeps the answers, each a shallow ref that
// holds an empty list until its answer arrives (and stays empty if the call fails).
export function usePanels(paths, fallback = () => []) {
  const data = {}
  const loading = shallowRef(true)
  for (const key of Object.keys(paths)) data[key] = shallowRef(fallback(key))
  Promise.all(
      Object.entries(paths).map(async ([key, path]) => {
        data[key].value = await fetchJson(path, fallback(key))
    }),
  ).then(() => {
    loading.value = false
  })
  return { data, loading }
}
