import { ListCutter } from './cutter.js'

// Deals the node list out to the shards while it arrives: runs of whole elements of up to
// `RUN_BYTES` each, in turn to each shard, so that they parse in parallel with the download and
// with each other. Only the structure bytes are looked at here; the parsing is the shards'. Every
// run carries the list position of its first element and how many elements it holds, which the
// shard checks against what it parses.
//
// The answer is read into buffers of a pool, and each run is sent in its buffer, which the shard
// gives back once it has read it (`pool.give`): memory that the browser has handed out once is
// used again, where a buffer of its own for every piece of the answer would cost the page as
// much time again as the download. A buffer holds "[" in its first byte and the run's bytes after
// it; the top-level comma where the run is cut becomes its "]". So every run reaches its shard as
// the text of one JSON array.
//
// `post(message, transfer, to)` sends to the shards: `to` is "next" (the next shard in turn),
// "first" or "all". Each shard gets {op: "run", first, count, bytes} runs, then {op: "end"}
// ({op: "end", failed: true} when the list could not be read); a text that is no array goes whole
// to the first shard as {op: "run", whole: bytes}. Answers the number of elements dealt out;
// throws when the answer failed or is not a whole list.

export const RUN_BYTES = 1 << 21
const STEP_BYTES = 1 << 16

const OPEN = 0x5b
const CLOSE = 0x5d
const SPACE = 0x20

// The buffers of `RUN_BYTES` that the shards have given back. A larger one, made for an element
// that does not fit, is not kept, so that runs stay of about one size.
export class BufferPool {
  constructor() {
    this.free = []
  }

  take(size) {
    return size === RUN_BYTES && this.free.length > 0 ? this.free.pop() : new ArrayBuffer(size)
  }

  give(buffer) {
    if (buffer.byteLength === RUN_BYTES) this.free.push(buffer)
  }
}

// Reads the body into the views it is given: {buffer, count} with the view's buffer (which a
// byte reader hands back as a new object) and the number of bytes written, 0 at the end.
function bodyReader(body) {
  let reader = null
  try {
    reader = body.getReader({ mode: 'byob' })
  } catch {
    // Not a byte stream: its chunks are copied into the views.
  }
  if (reader) {
    return async (view) => {
      const { value, done } = await reader.read(view)
      if (value === undefined) return { buffer: null, count: 0 }
      return { buffer: value.buffer, count: done ? 0 : value.byteLength }
    }
  }
  const chunks = body.getReader()
  let rest = null
  return async (view) => {
    while (!rest || rest.length === 0) {
      const { value, done } = await chunks.read()
      if (done) return { buffer: view.buffer, count: 0 }
      rest = value
    }
    const count = Math.min(rest.length, view.length)
    view.set(rest.subarray(0, count))
    rest = rest.subarray(count)
    return { buffer: view.buffer, count }
  }
}

async function deal(response, post, pool) {
  if (!response.ok) throw new Error(`${response.status} ${response.statusText}`)
  const read = bodyReader(response.body)
  const cutter = new ListCutter()
  let buffer = pool.take(RUN_BYTES)
  let filled = 1 // bytes[0] is kept for the "["
  let scanned = 1
  let cut = -1 // the last top-level comma in the buffer
  let commas = 0 // top-level commas in the buffer, the cut included
  let total = 0
  let runs = 0

  const send = (bytes, count) => {
    bytes[0] = runs === 0 ? SPACE : OPEN // the first run has the list's own "["
    post({ op: 'run', first: total, count, bytes }, [bytes.buffer], 'next')
    total += count
    runs++
  }

  for (;;) {
    // A run is sent once it holds `RUN_BYTES`; a buffer that is full without a cut (one element
    // larger than it) moves to a larger one.
    if ((filled >= RUN_BYTES && cut >= 0) || filled === buffer.byteLength) {
      const bytes = new Uint8Array(buffer)
      const next = pool.take(cut < 0 ? buffer.byteLength * 2 : RUN_BYTES)
      const from = cut < 0 ? 0 : cut + 1
      const nextBytes = new Uint8Array(next)
      nextBytes.set(bytes.subarray(from, filled), cut < 0 ? 0 : 1)
      if (cut >= 0) {
        bytes[cut] = CLOSE
        send(bytes.subarray(0, cut + 1), commas)
        filled = 1 + (filled - from)
        cut = -1
        commas = 0
      } else {
        pool.give(buffer)
      }
      buffer = next
      scanned = filled
    }
    // Reads up to `RUN_BYTES`; past it (in a larger buffer) in small steps, so that the run is
    // sent at the first cut after the large element.
    const end = Math.min(buffer.byteLength, Math.max(RUN_BYTES, filled + STEP_BYTES))
    const got = await read(new Uint8Array(buffer, filled, end - filled))
    if (got.buffer) buffer = got.buffer
    if (got.count === 0) break
    const fresh = new Uint8Array(buffer, filled, got.count)
    filled += got.count
    const seen = cutter.scan(fresh)
    if (!cutter.intact) throw new Error('the node list is not valid JSON')
    if (seen.lastComma >= 0) {
      cut = scanned + seen.lastComma
      commas += seen.commas
    }
    scanned = filled
  }
  const bytes = new Uint8Array(buffer, 0, filled)
  if (cutter.notArray) {
    post({ op: 'run', whole: bytes.subarray(1) }, [buffer], 'first')
  } else {
    if (!cutter.complete) throw new Error('the node list ends before its last element')
    send(bytes, commas + (cutter.sawElement ? 1 : 0))
  }
  return total
}

export async function dealList(answer, post, pool = new BufferPool()) {
  try {
    const total = await deal(await answer, post, pool)
    post({ op: 'end' }, [], 'all')
    return total
  } catch (error) {
    post({ op: 'end', failed: true }, [], 'all')
    throw error
  }
}
