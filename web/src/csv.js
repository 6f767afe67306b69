// A table's rows as CSV (RFC 4180 quoting), offered to the browser as a download. Names come
// from the platforms: a cell that begins like a spreadsheet formula (with "=", "+", "-" or "@",
// or with a tab or carriage return, which spreadsheets skip before such a sign) gets a leading
// apostrophe, so that a spreadsheet opening the file shows it as text instead of running it.
const formulaStart = /^[=+\-@\t\r]/

export function csvText(header, rows) {
  const cell = (value) => {
    const raw = value == null ? '' : String(value)
    const text = formulaStart.test(raw) ? `'${raw}` : raw
    return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text
  }
  return [header, ...rows].map((row) => row.map(cell).join(',')).join('\r\n') + '\r\n'
}

export function downloadCsv(fileName, text) {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/csv;charset=utf-8' }))
  const link = document.createElement('a')
  link.href = url
  link.download = fileName
  document.body.appendChild(link)
  link.click()
  link.remove()
  setTimeout(() => URL.revokeObjectURL(url), 0)
}

// A file name made of `parts` (node kind, node name, panel title): every run of characters
// other than letters and digits becomes one "_".
export function csvFileName(...parts) {
  const words = parts.join(' ').replace(/[^\p{L}\p{N}]+/gu, '_').replace(/^_|_$/g, '')
  return `${words || 'export'}.csv`
}
