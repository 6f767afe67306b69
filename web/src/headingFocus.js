import { onBeforeUnmount, watch } from 'vue'

// After a move to another page, focus goes to the new page's top-level heading, so that a screen
// reader announces the page and the keyboard goes on from its top; left alone, focus falls back
// to the document's body. `container` holds the element the pages are shown in and `pageKey`
// changes with the page shown. The first page of a visit keeps focus where it is (the search box
// takes it). A page's heading may come after the page (a node page that turns out to be no node
// shows the not-found page instead): the page is watched, and a heading that replaces the
// focused one takes focus too, unless the person has moved it elsewhere meanwhile.
export function useHeadingFocus(container, pageKey) {
  let observer = null
  let focused = null

  function focusHeading(root) {
    if (focused?.isConnected) return
    const heading = root.querySelector('h1')
    if (!heading) return
    const active = document.activeElement
    if (focused && active && active !== document.body) return
    if (!heading.hasAttribute('tabindex')) heading.setAttribute('tabindex', '-1')
    heading.focus()
    focused = heading
  }

  const stop = () => {
    observer?.disconnect()
    observer = null
    focused = null
  }
  // After the new page has rendered; the focus itself waits until the page's own mounted hooks
  // (an input's autofocus among them) have run.
  watch(
    pageKey,
    () => {
      stop()
      const root = container.value
      if (!root) return
      observer = new MutationObserver(() => focusHeading(root))
      observer.observe(root, { childList: true, subtree: true })
      queueMicrotask(() => focusHeading(root))
    },
    { flush: 'post' },
  )
  onBeforeUnmount(stop)
}
