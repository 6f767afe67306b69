import { shallowRef } from 'vue'
import { fetchAnswer } from './api.js'

// Fetches each of `paths` (name → API path) once and keeps the answers, each a shallow ref that
// holds `fallback(name)` until its answer arrives, and keeps it when the call fails; `failed`
// holds a flag per name that is set when its call fails. The calls start at once, or with
// `lazy` only when `start()` is called (again calls change nothing).
export function usePanels(paths, fallback = () => [], { lazy = false } = {}) {
  const data = {}
  const failed = {}
  const loading = shallowRef(true)
  for (const key of Object.keys(paths)) {
    data[key] = shallowRef(fallback(key))
    failed[key] = shallowRef(false)
  }
  let started = false
  function start() {
    if (started) return
    started = true
    Promise.all(
      Object.entries(paths).map(async ([key, path]) => {
        const answer = await fetchAnswer(path)
        if (answer.failed) failed[key].value = true
        else data[key].value = answer.value
      }),
    ).then(() => {
      loading.value = false
    })
  }
  if (!lazy) start()
  return { data, failed, loading, start }
}
