// The CSV export's cells without a browser: RFC 4180 quoting, and a leading apostrophe for every
// cell that a spreadsheet could take for a formula.
//
//   node tests/csv_test.mjs
import test from 'node:test'
import assert from 'node:assert/strict'
import { csvText } from '../src/csv.js'

test('cells that could start a formula are written as text', () => {
  const cases = [
    ['=SUM(1,2)', `"'=SUM(1,2)"`],
    ['+ADMINS', `'+ADMINS`],
    ['-ADMINS', `'-ADMINS`],
    ['@ADMINS', `'@ADMINS`],
    ['\t=cmd', `'\t=cmd`],
    ['\r=cmd', `"'\r=cmd"`],
    ['ANALYST', 'ANALYST'],
    ['A\t=B', 'A\t=B'],
    ['say "hi"', `"say ""hi"""`],
  ]
  for (const [name, cell] of cases) {
    assert.equal(csvText(['Name'], [[name]]), `Name\r\n${cell}\r\n`, JSON.stringify(name))
  }
})
