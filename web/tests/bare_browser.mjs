// Headless Chromium from the system's package, driven over its DevTools pipe with no more than
// page navigation and script evaluation. A timing run uses it rather than the test driver: that
// driver follows every network request and copies each chunk of every answer out of the browser,
// which on a large answer costs the page far more time than a user's browser ever pays: the
// fetching thread then takes in the whole answer in one task before the page may read any of it.
// Nor does the browser preload its own address-bar popup, which takes a core for about a second
// of the time measured.
//
//   const browser = await launchBareBrowser(profileDirectory)
//   await browser.navigate(url)
//   const value = await browser.evaluate(fn, ...args)  // fn runs in the page, args as JSON
//   await browser.close()
import { spawn } from 'node:child_process'
import { chromiumArgs, chromiumPath } from './chromium.mjs'

export async function launchBareBrowser(userDataDir) {
  const chromium = spawn(
    chromiumPath,
    [
      ...chromiumArgs,
      '--disable-features=PreloadTopChromeWebUI,WebUIOmniboxPopup', '--window-size=1280,860',
      `--user-data-dir=${userDataDir}`, '--remote-debugging-pipe',
      'about:blank',
    ],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] },
  )
  let stderr = ''
  chromium.stdio[2].on('data', (chunk) => (stderr += chunk))
  const toBrowser = chromium.stdio[3]
  const fromBrowser = chromium.stdio[4]

  // Commands and their answers, and events: each message is one JSON text ended by a NUL byte.
  let nextId = 0
  const waiting = new Map()
  const eventWaiters = new Map() // event name -> resolve of the next such event
  let received = ''
  fromBrowser.setEncoding('utf8')
  fromBrowser.on('data', (chunk) => {
    received += chunk
    for (let end = received.indexOf('\0'); end >= 0; end = received.indexOf('\0')) {
      const message = JSON.parse(received.slice(0, end))
      received = received.slice(end + 1)
      if (message.id === undefined) {
        eventWaiters.get(message.method)?.(message.params)
        eventWaiters.delete(message.method)
        continue
      }
      const call = waiting.get(message.id)
      if (!call) continue
      waiting.delete(message.id)
      if (message.error) call.reject(new Error(`${call.method}: ${message.error.message}`))
      else call.resolve(message.result)
    }
  })
  const exited = new Promise((resolve) => chromium.on('exit', resolve))
  exited.then(() => {
    for (const call of waiting.values()) {
      call.reject(new Error(`Chromium stopped during ${call.method}: ${stderr.slice(-2000)}`))
    }
    waiting.clear()
  })
  const send = (method, params = {}, sessionId = undefined) =>
    new Promise((resolve, reject) => {
      const id = ++nextId
      waiting.set(id, { method, resolve, reject })
      toBrowser.write(JSON.stringify({ id, method, params, sessionId }) + '\0')
    })

  const { targetId } = await send('Target.createTarget', { url: 'about:blank' })
  const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true })
  await send('Page.enable', {}, sessionId)
  const nextEvent = (method) => new Promise((resolve) => eventWaiters.set(method, resolve))

  return {
    // Navigates to `url`; answers once the page has fired its load event.
    async navigate(url) {
      const loaded = nextEvent('Page.loadEventFired')
      const answer = await send('Page.navigate', { url }, sessionId)
      if (answer.errorText) throw new Error(`navigating to ${url}: ${answer.errorText}`)
      await Promise.race([loaded, exited.then(() => Promise.reject(new Error('Chromium stopped')))])
    },
    // Calls `fn` (a function, sent as its text) in the page with `args`, awaits what it answers
    // and answers that value; an exception in the page is thrown here.
    async evaluate(fn, ...args) {
      const expression = `(${fn.toString()})(...${JSON.stringify(args)})`
      const answer = await send(
        'Runtime.evaluate',
        { expression, awaitPromise: true, returnByValue: true },
        sessionId,
      )
      if (answer.exceptionDetails) {
        const details = answer.exceptionDetails
        throw new Error(`in the page: ${details.exception?.description ?? details.text}`)
      }
      return answer.result.value
    },
    async close() {
      try {
        await send('Browser.close')
      } catch {
        // The browser may stop before it answers.
      }
      await exited
    },
  }
}
