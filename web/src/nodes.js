// How the API's node records are shown. A summary is {Kind: {name, id, ...}}; names come from
// the platforms and are only ever shown as text.

export function kindOf(summary) {
  return summary ? Object.keys(summary)[0] : ''
}

export function fieldsOf(summary) {
  return summary ? summary[kindOf(summary)] : {}
}

export function nameText(name) {
  if (name == null) return ''
  if (typeof name === 'string') return name
  const kind = Object.keys(name)[0]
  const value = name[kind]
  switch (kind) {
    case 'User':
    case 'Tag':
      return String(value)
    case 'Group':
    case 'Policy':
      return String(value.name)
    case 'Asset':
      return (value.path || []).join('.')
    case 'DefaultPolicy':
      return `${nameText(value.root_node)} ${value.matching_path} ${value.target_type} → ${nameText(value.grantee)}`
    default:
      return JSON.stringify(value)
  }
}

export function displayName(summary) {
  return nameText(fieldsOf(summary).name)
}

// What the "Type" column shows: the asset type for assets, else the node kind.
export function typeText(summary) {
  const kind = kindOf(summary)
  if (kind === 'Asset') return String(fieldsOf(summary).asset_type ?? 'Asset')
  if (kind === 'DefaultPolicy') return 'Default Policy'
  return kind
}

export function connectorsText(summary) {
  return (fieldsOf(summary).connectors || []).slice().sort().join(', ')
}

const pages = { User: 'user', Group: 'group', Tag: 'tag', Asset: 'asset' }

// The UI address of a node's page, or null for nodes without one (policies carry no id).
export function nodeRoute(summary) {
  const page = pages[kindOf(summary)]
  const id = fieldsOf(summary).id
  return page && id ? `/${page}/${id}` : null
}

// Whether `summary` is the node that the page of kind `page` ("user", "group", ...) for `id`
// shows.
export function isPageNode(summary, page, id) {
  return pages[kindOf(summary)] === page && fieldsOf(summary).id === id
}

export function pathText(path) {
  return path.map(displayName).join(' → ')
}

export function modeText(mode) {
  return typeof mode === 'string' ? mode : `Other: ${mode?.Other}`
}

// A privilege with its mode and the reasons the platform gives for it: "SELECT (Allow: granted
// to READER)".
export function privilegeText(p) {
  const reasons = p.reasons?.length ? `: ${p.reasons.join('; ')}` : ''
  return `${p.privilege} (${modeText(p.mode)}${reasons})`
}

// The privileges of a row in privilege order.
export function sortedPrivileges(privileges) {
  return [...(privileges || [])].sort((a, b) =>
    a.privilege < b.privilege ? -1 : a.privilege > b.privilege ? 1 : 0,
  )
}
