// The array parser of the node list must read a text in any cut into pieces exactly as JSON.parse
// reads it whole: the same value, or a SyntaxError where JSON.parse throws one.
//   node --test tests/json_array.test.mjs
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { createArrayParser } from '../src/jsonArray.js'

const accepted = [
  '[]',
  ' \n[ \t]\r\n',
  '[1]',
  '[1,2,3]',
  '[ {"name": "a"} , {"name": "b"} ]',
  // Brackets, braces, commas and quotes inside strings are text, not structure.
  '[{"name":"},{"},{"name":"]"},{"name":"[,"}]',
  '[{"name":"a\\"},{\\"b"},"\\\\",{"c":"\\\\\\""}]',
  '[[1,[2,{"a":[3]}]],{"b":{"c":{}}},[]]',
  '[null,true,false,-1.5e3,"é ☃ \\u00e9","\\n"]',
  // A top level other than an array is parsed whole.
  '{"a":[1,2]}',
  '"text"',
  ' 5 ',
  'null',
]

const rejected = [
  '',
  '   ',
  '[',
  '[1',
  '[1,',
  '[1,]',
  '[,1]',
  '[1,,2]',
  '[1 2]',
  '[1]x',
  '[1]]',
  '[1],[2]',
  '[{]}',
  '[1}',
  '[{"a":1]}',
  '["unterminated]',
  '\u00a0[1]',
  '[1]\u00a0',
  '{"a":',
]

// The ways a text is cut: whole, in two at every place, and one character at a time.
function cuts(text) {
  const all = [[text]]
  for (let i = 1; i < text.length; i++) all.push([text.slice(0, i), text.slice(i)])
  all.push([...text])
  return all
}

function parseInPieces(pieces) {
  const parser = createArrayParser()
  for (const piece of pieces) parser.push(piece)
  return parser.finish()
}

test('reads every accepted text, however it is cut, as JSON.parse reads it', () => {
  for (const text of accepted) {
    const expected = JSON.parse(text)
    for (const pieces of cuts(text)) {
      assert.deepEqual(parseInPieces(pieces), expected, `${JSON.stringify(pieces)}`)
    }
  }
})

test('rejects every text that JSON.parse rejects, however it is cut', () => {
  for (const text of rejected) {
    assert.throws(() => JSON.parse(text), SyntaxError, `JSON.parse accepts ${JSON.stringify(text)}`)
    for (const pieces of cuts(text)) {
      assert.throws(() => parseInPieces(pieces), SyntaxError, `${JSON.stringify(pieces)}`)
    }
  }
})

test('keeps every element of a long list cut into uneven pieces', () => {
  const list = Array.from({ length: 5000 }, (_, i) => ({
    id: `id-${i}`,
    name: i % 7 === 0 ? `odd "},{" name ${i}` : `n${i}`,
    path: [`db`, `s${i % 13}`],
  }))
  const text = JSON.stringify(list)
  const pieces = []
  for (let at = 0, size = 1; at < text.length; at += size, size = (size * 7 + 3) % 4093 || 1) {
    pieces.push(text.slice(at, at + size))
  }
  assert.deepEqual(parseInPieces(pieces), list)
})
