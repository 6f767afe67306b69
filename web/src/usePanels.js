import { shallowRef } from 'vue'
import { fetchAnswer } from './api.js'

// Fetches each of `paths` (name → API path) once and keeps the answers, each a shallow ref that
// holds `fallback(name)` until its answer arrives, and keeps it when the call fails; `failed`
// holds a flag per name that is set when its call fails, and `loading` one that stays set until
// its call has ended. The calls start at once, or with `lazy` only for the names given to
// `start(names)` (all names when none are given); a name's call is made once however often it
// is started.
export function usePanels(paths, fallback = () => [], { lazy = false } = {}) {
  const data = {}
  const failed = {}
  const loading = {}
  for (const key of Object.keys(paths)) {
    data[key] = shallowRef(fallback(key))
    failed[key] = shallowRef(false)
    loading[key] = shallowRef(true)
  }
  const started = new Set()
  function start(names = Object.keys(paths)) {
    for (const key of names) {
      if (started.has(key) || !(key in paths)) continue
      started.add(key)
      fetchAnswer(paths[key]).then((answer) => {
        if (answer.failed) failed[key].value = true
        else data[key].value = answer.value
        loading[key].value = false
      })
    }
  }
  if (!lazy) start()
  return { data, failed, loading, start }
}
