// Parses a JSON array while its text arrives. The text is cut after each complete element at the
// top level, and each run of complete elements is parsed on its own, so that parsing a large list
// overlaps its download instead of following it. The result, and whether the text is rejected,
// are those of JSON.parse of the whole text; a text whose top level is not an array is kept and
// parsed whole at the end.
//
//   const parser = createArrayParser()
//   parser.push(text)  // as often as text arrives
//   parser.finish()    // answers the value; throws a SyntaxError for a text that is not JSON
export function createArrayParser() {
  let text = '' // received and not yet parsed
  let scanned = 0 // how much of `text` the scanner has read
  let isArray = null // unknown until the first character that is not blank
  let depth = 0
  let inString = false
  let escaped = false
  let closed = false // the bracket that closes the top-level array has been read
  let afterComma = false // the last cut was at a comma, so an element must follow
  const parts = []

  // Blank as JSON has it: spaces, tabs and line ends only.
  const blank = (s) => /^[ \t\n\r]*$/.test(s)
  const fail = (what) => {
    throw new SyntaxError(`JSON array: ${what}`)
  }
  // Parses `run`: complete elements separated by commas, which a comma at the top level ended.
  const parseElements = (run) => {
    const part = JSON.parse('[' + run + ']')
    if (part.length === 0) fail('an element is missing before a comma')
    parts.push(part)
    afterComma = true
  }
  const scan = () => {
    let cut = -1
    let i = scanned
    for (; i < text.length; i++) {
      const c = text.charCodeAt(i)
      if (inString) {
        if (escaped) escaped = false
        else if (c === 92) escaped = true // backslash
        else if (c === 34) inString = false // quote
        continue
      }
      if (c === 34) inString = true
      else if (c === 123 || c === 91) depth++ // { [
      else if (c === 125 || c === 93) {
        // } ]
        if (--depth === 0) {
          if (c !== 93) fail('a brace closes the array')
          if (cut >= 0) parseElements(text.slice(0, cut))
          // The last element runs from the last comma to the closing bracket; only an empty
          // array has none.
          const last = text.slice(cut + 1, i)
          if (!blank(last)) parts.push(JSON.parse('[' + last + ']'))
          else if (afterComma) fail('an element is missing after a comma')
          closed = true
          text = text.slice(i + 1)
          scanned = 0
          return
        }
      } else if (c === 44 && depth === 1) cut = i // a comma between elements
    }
    if (cut >= 0) {
      parseElements(text.slice(0, cut))
      text = text.slice(cut + 1)
      scanned = i - (cut + 1)
    } else {
      scanned = i
    }
  }

  return {
    push(chunk) {
      text += chunk
      if (isArray === null) {
        const start = text.search(/[^ \t\n\r]/)
        if (start < 0) return
        isArray = text[start] === '['
        if (isArray) {
          text = text.slice(start + 1)
          depth = 1
        }
      }
      if (isArray && !closed) scan()
    },
    finish() {
      if (!isArray) return JSON.parse(text)
      if (!closed) fail('the text ends before the array does')
      if (!blank(text)) fail('text follows the array')
      return parts.length === 1 ? parts[0] : [].concat(...parts)
    },
  }
}
