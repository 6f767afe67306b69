// Cuts the bytes of a JSON array, as they arrive, into runs of whole elements, so that each run
// can be parsed on its own while the rest is still on its way. A run is cut at a comma between two
// top-level elements; the comma itself belongs to no run. The first run still holds the opening
// "[" and the last one the closing "]".
//
// Only the characters that JSON gives a structure to are looked at: quotes and backslashes inside
// strings, brackets and braces and commas outside them. The bytes of a multi-byte UTF-8 character
// are all 0x80 or above, so they never look like one of those.

const QUOTE = 0x22
const BACKSLASH = 0x5c
const COMMA = 0x2c
const OPEN_ARRAY = 0x5b
const CLOSE_ARRAY = 0x5d
const OPEN_OBJECT = 0x7b
const CLOSE_OBJECT = 0x7d

const isSpace = (c) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09

export class ListCutter {
  constructor() {
    this.inString = false
    this.escaped = false
    this.depth = 0
    // "start" before the first byte that is not white space, "list" inside the top-level array,
    // "end" after it, "other" when the text is not an array, "broken" when the brackets do not
    // match or something follows the array.
    this.state = 'start'
    this.sawElement = false
  }

  // Scans one chunk. Answers the position of its last top-level comma (-1 when it has none) and
  // how many top-level commas the chunk holds up to and including that one.
  scan(bytes) {
    let { inString, escaped, depth, state, sawElement } = this
    let lastComma = -1
    let commas = 0
    for (let i = 0; i < bytes.length; i++) {
      const c = bytes[i]
      if (inString) {
        if (escaped) escaped = false
        else if (c === BACKSLASH) escaped = true
        else if (c === QUOTE) inString = false
        continue
      }
      if (state !== 'list') {
        if (isSpace(c)) continue
        if (state === 'start') {
          if (c === OPEN_ARRAY) {
            state = 'list'
            depth = 1
            continue
          }
          state = 'other'
        } else if (state === 'end') state = 'broken'
        break
      }
      if (c === QUOTE) inString = true
      else if (c === OPEN_OBJECT || c === OPEN_ARRAY) depth++
      else if (c === CLOSE_OBJECT || c === CLOSE_ARRAY) {
        depth--
        if (depth === 0) {
          state = c === CLOSE_ARRAY ? 'end' : 'broken'
          if (state === 'broken') break
          continue
        }
      } else if (c === COMMA && depth === 1) {
        lastComma = i
        commas++
        continue
      }
      if (!isSpace(c)) sawElement = true
    }
    Object.assign(this, { inString, escaped, depth, state, sawElement })
    return { lastComma, commas }
  }

  // False when the brackets seen do not match or something follows the array.
  get intact() {
    return this.state !== 'broken'
  }

  // True when the text seen is one whole array, with nothing but white space after it.
  get complete() {
    return this.state === 'end'
  }

  // True when the text does not start with "[": it is not cut, but parsed whole.
  get notArray() {
    return this.state === 'other'
  }
}
