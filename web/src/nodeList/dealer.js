import { ListCutter } from './cutter.js'

// Deals the node list out to the shards while it arrives: runs of whole elements of about
// `RUN_BYTES` each, in turn to each shard, so that they parse in parallel with the download and
// with each other. Only the structure bytes are looked at here; the parsing is the shards'. Every
// run carries the list position of its first element and how many elements it holds, which the
// shard checks against what it parses. The bytes move to the shards without being copied, but
// for the shorter side of each cut chunk.
//
// `post(message, transfer, to)` sends to the shards: `to` is "next" (the next shard in turn),
// "first" or "all". Each shard gets {op: "run", first, count, parts, isFirst, isLast} runs
// (`parts` are byte arrays), then {op: "end"} ({op: "end", failed: true} when the list could not
// be read); a text that is no array goes whole to the first shard as {op: "run", whole: parts}.
// Answers the number of elements dealt out; throws when the answer failed or is not a whole list.

const RUN_BYTES = 1 << 21

// The buffers that `parts` view, each once: they move to the shard with the run.
const buffersOf = (parts) => [...new Set(parts.map((p) => p.buffer))]

async function deal(response, post) {
  if (!response.ok) throw new Error(`${response.status} ${response.statusText}`)
  const reader = response.body.getReader()
  const cutter = new ListCutter()
  let pending = []
  let pendingBytes = 0
  let pendingCommas = 0
  let total = 0
  let runs = 0

  const send = (parts, count, isLast) => {
    const run = { op: 'run', first: total, count, parts, isFirst: runs === 0, isLast }
    post(run, buffersOf(parts), 'next')
    total += count
    runs++
  }

  for (;;) {
    const { done, value } = await reader.read()
    if (done) break
    const { lastComma, commas } = cutter.scan(value)
    if (!cutter.intact) throw new Error('the node list is not valid JSON')
    if (lastComma >= 0 && pendingBytes + lastComma >= RUN_BYTES) {
      // The chunk is cut: its buffer moves with one side, the shorter side is copied.
      let head = value.subarray(0, lastComma)
      let tail = value.subarray(lastComma + 1)
      if (head.length <= tail.length) head = head.slice()
      else tail = tail.slice()
      send([...pending, head], pendingCommas + commas, false)
      pending = [tail]
      pendingBytes = tail.length
      pendingCommas = 0
    } else {
      pending.push(value)
      pendingBytes += value.length
      pendingCommas += commas
    }
  }
  if (cutter.notArray) {
    post({ op: 'run', whole: pending }, buffersOf(pending), 'first')
  } else {
    if (!cutter.complete) throw new Error('the node list ends before its last element')
    send(pending, cutter.sawElement ? pendingCommas + 1 : 0, true)
  }
  return total
}

export async function dealList(answer, post) {
  try {
    const total = await deal(await answer, post)
    post({ op: 'end' }, [], 'all')
    return total
  } catch (error) {
    post({ op: 'end', failed: true }, [], 'all')
    throw error
  }
}
