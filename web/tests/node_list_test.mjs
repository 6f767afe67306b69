// The node list's reading and ordering without a browser: the dealer's runs, parsed as the shards
// parse them, give back what JSON.parse gives for the whole text, however the text arrives in
// chunks; broken texts fail; and the shards' answers merge into the order the table shows.
//
//   node tests/node_list_test.mjs
import test from 'node:test'
import assert from 'node:assert/strict'
import { BufferPool, RUN_BYTES, dealList } from '../src/nodeList/dealer.js'
import { parseRun, textOf } from '../src/nodeList/runs.js'
import { compareShown, mergeShown } from '../src/nodeList/order.js'

const bytes = (text) => new TextEncoder().encode(text)

// A response whose body arrives in the given chunks: as a byte stream, which the dealer reads
// into its own buffers, or as a stream of chunks, which it copies.
function answer(chunks, { ok = true, status = 200, bytes = true } = {}) {
  const body = new ReadableStream({
    type: bytes ? 'bytes' : undefined,
    start(controller) {
      for (const chunk of chunks) if (chunk.length > 0) controller.enqueue(chunk.slice())
      controller.close()
    },
  })
  return { ok, status: ok ? status : 500, statusText: ok ? 'OK' : 'Internal Server Error', body }
}

// Deals `chunks` out to `shards` shards and reads back what each shard would hold, in list
// order: {total, elements}, or {error} when the dealer or a shard would fail.
async function dealt(chunks, shards = 3, response = answer(chunks)) {
  const inbox = Array.from({ length: shards }, () => [])
  let next = 0
  const post = (message, transfer, to) => {
    // The buffers move to the shard, as postMessage moves them.
    const copy = structuredClone(message, { transfer })
    if (to === 'all') for (const box of inbox) box.push(copy)
    else if (to === 'first') inbox[0].push(copy)
    else {
      inbox[next].push(copy)
      next = (next + 1) % shards
    }
  }
  let total
  try {
    total = await dealList(Promise.resolve(response), post)
  } catch (error) {
    return { error: error.message }
  }
  const elements = []
  try {
    for (const box of inbox) {
      for (const m of box) {
        if (m.op !== 'run') continue
        if (m.whole) JSON.parse(textOf(m.whole))
        else parseRun(m).forEach((element, i) => elements.push([m.first + i, element]))
      }
    }
  } catch (error) {
    return { error: error.message }
  }
  elements.sort((a, b) => a[0] - b[0])
  assert.deepEqual(elements.map(([p]) => p), elements.map((_, i) => i), 'positions are 0, 1, 2, ...')
  return { total, elements: elements.map(([, e]) => e) }
}

// Every way of cutting `text` into two chunks, and into chunks of one byte.
function cuttings(text) {
  const all = bytes(text)
  const ways = [[all], Array.from(all, (b) => new Uint8Array([b]))]
  for (let at = 1; at < all.length; at++) ways.push([all.slice(0, at), all.slice(at)])
  return ways
}

const lists = [
  '[]',
  ' [ ] ',
  '[1]',
  '[{"User":{"name":{"User":"a@x"},"id":"1"}},{"Group":{"name":{"Group":{"name":"R"}}}}]',
  // Structure characters inside strings, escapes, and a string ending in a backslash.
  '[{"a":"x,],}{[\\"y"},"\\\\",{"b":["c,d",[1,{"e":"]"}]]}]',
  // Characters of more than one byte, on both sides of every cut.
  '["é→日本",{"ключ":"значение"},"😀"]',
  '\n[\n  {"a": 1} ,\n  {"b": [2, 3]}\n]\n',
]

test('runs parse back to the whole list, however the text is cut', async () => {
  for (const text of lists) {
    const want = JSON.parse(text)
    for (const chunks of cuttings(text)) {
      for (const bytes of [true, false]) {
        const got = await dealt(chunks, 3, answer(chunks, { bytes }))
        assert.equal(got.error, undefined, `${JSON.stringify(text)}: ${got.error}`)
        assert.deepEqual(got.elements, want, JSON.stringify(text))
        assert.equal(got.total, want.length)
      }
    }
  }
})

test('large lists are cut into runs of whole elements that fit the buffers, which are used again', async () => {
  const list = Array.from({ length: 300000 }, (_, i) => ({ User: { name: { User: `user${i},]"}` }, id: String(i) } }))
  // One element larger than a buffer, which takes a larger buffer.
  list[150000] = { Tag: { name: { Tag: 'x'.repeat(RUN_BYTES * 3) } } }
  const text = JSON.stringify(list)
  const chunks = []
  for (let at = 0; at < text.length; at += 65537) chunks.push(bytes(text.slice(at, at + 65537)))
  // Counts the buffers made anew.
  class CountingPool extends BufferPool {
    made = 0
    take(size) {
      const reused = size === RUN_BYTES && this.free.length > 0
      if (!reused) this.made++
      return super.take(size)
    }
  }
  for (const bytes of [true, false]) {
    const pool = new CountingPool()
    const runs = []
    // Each run's buffer comes back, as a shard gives it back once it has read the run.
    await dealList(Promise.resolve(answer(chunks, { bytes })), (m, transfer, to) => {
      if (m.op !== 'run') return
      runs.push([JSON.parse(textOf(m.bytes)), m, to])
      pool.give(m.bytes.buffer)
    }, pool)
    assert.ok(runs.length > 5, `${runs.length} runs`)
    assert.ok(runs.every(([, , to]) => to === 'next'))
    const large = (elements) => elements.some((e) => JSON.stringify(e).length > RUN_BYTES)
    const oversized = runs.filter(([elements, m]) => m.bytes.length > RUN_BYTES)
    assert.equal(oversized.length, 1, 'one run is larger than a buffer')
    assert.ok(large(oversized[0][0]) && oversized[0][1].bytes.length < RUN_BYTES * 3 + (1 << 17),
      'it is the large element and what came with it')
    assert.ok(pool.made <= 4, `${pool.made} buffers made for ${runs.length} runs`)
    assert.deepEqual(runs.flatMap(([elements]) => elements), list)
    assert.deepEqual(runs.map(([, m]) => m.first), runs.map((_, i) => runs.slice(0, i).reduce((n, [e]) => n + e.length, 0)))
  }
  const got = await dealt(chunks, 4)
  assert.deepEqual(got.elements, list)
})

test('a text that is no list, or not one whole list, fails; valid JSON that is no list is empty', async () => {
  const failing = ['', '[1,2', '[1,]', '[,1]', '[1] 2', '[1]]', '[{"a":1]', '{"a":', 'nonsense']
  for (const text of failing) {
    for (const chunks of cuttings(text)) {
      const got = await dealt(chunks)
      assert.ok(got.error !== undefined, `${JSON.stringify(text)} read as ${JSON.stringify(got.elements)}`)
    }
  }
  for (const text of ['{"a":[1]}', '"text"', ' 3 ']) {
    const got = await dealt([bytes(text)], 3, answer([bytes(text)], { bytes: false }))
    assert.deepEqual(got, { total: 0, elements: [] }, text)
  }
})

test('a failed answer fails, and tells every shard', async () => {
  const ends = []
  const error = await dealList(Promise.resolve(answer([bytes('[]')], { ok: false })), (m, _, to) =>
    ends.push([m, to]),
  ).catch((e) => e)
  assert.match(String(error), /500/)
  assert.deepEqual(ends, [[{ op: 'end', failed: true }, 'all']])
  const refused = await dealList(Promise.reject(new Error('refused')), () => {}).catch((e) => e)
  assert.match(String(refused), /refused/)
})

test("the shards' answers merge into the table's order", () => {
  const names = ['b', 'a', 'c', 'a', 'B', 'b', '', 'a', 'c', 'é']
  for (const shards of [1, 2, 3, 4]) {
    // Position p is held by shard p % shards, as the runs are dealt in turn.
    for (const sort of [null, 'asc', 'desc']) {
      const held = Array.from({ length: shards }, (_, s) =>
        names.map((name, index) => ({ name, index })).filter((e) => e.index % shards === s),
      )
      const answers = held.map((entries) => {
        const ordered = entries.sort((x, y) => compareShown(sort, x.name, x.index, y.name, y.index))
        return { indices: ordered.map((e) => e.index), names: sort ? ordered.map((e) => e.name) : null }
      })
      // The table's order, written out apart from the code under test: a stable sort by the
      // cells' texts, reversed for "desc", or the list's own order.
      const dir = sort === 'desc' ? -1 : 1
      const want = names
        .map((name, index) => ({ name, index }))
        .sort((x, y) => (sort ? dir * (x.name < y.name ? -1 : x.name > y.name ? 1 : 0) : 0))
        .map((e) => e.index)
      for (const end of [0, 3, names.length, Infinity]) {
        const got = mergeShown(answers, sort, end).map((e) => e.index)
        assert.deepEqual(got, want.slice(0, end), `${shards} shards, ${sort}, first ${end}`)
      }
    }
  }
  // Equal names keep the list's order in both directions, as the table's stable sort does.
  const equal = [{ indices: [0, 2], names: ['x', 'x'] }, { indices: [1], names: ['x'] }]
  assert.deepEqual(mergeShown(equal, 'desc', 3).map((e) => e.index), [0, 1, 2])
})
