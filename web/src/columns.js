import { connectorsText, displayName, pathText, privilegeText, sortedPrivileges, typeText } from './nodes.js'

// The columns of the record shapes the API answers.
const nameOf = (get) => ({
  name: 'name',
  label: 'Name',
  kind: 'node',
  sortable: true,
  node: get,
  text: (row) => displayName(get(row)),
})
const typeOf = (get) => ({ name: 'type', label: 'Type', text: (row) => typeText(get(row)) })
const connectorsOf = (get) => ({
  name: 'connectors',
  label: 'Connectors',
  text: (row) => connectorsText(get(row)),
})

const self = (row) => row
const inner = (row) => row.node

export const summaryColumns = [nameOf(self), typeOf(self), connectorsOf(self)]

export const tagColumns = [
  nameOf(self),
  { name: 'description', label: 'Description', text: (row) => row.Tag?.description ?? '' },
  connectorsOf(self),
]

// Tables of nodes reached from the page's node name each node's connectors, so that assets of
// the same name held by two connectors of one platform are told apart.
export const pathsColumns = [
  nameOf(inner),
  typeOf(inner),
  connectorsOf(inner),
  {
    name: 'paths',
    label: 'Paths',
    kind: 'paths',
    paths: (row) => row.paths,
    text: (row) => row.paths.map(pathText).join('; '),
  },
]

// Each privilege with its mode and the reasons for it: why the row's node has access.
export const privilegesColumns = [
  nameOf(inner),
  typeOf(inner),
  connectorsOf(inner),
  {
    name: 'privileges',
    label: 'Privileges',
    kind: 'privileges',
    privileges: (row) => sortedPrivileges(row.privileges),
    text: (row) => sortedPrivileges(row.privileges).map(privilegeText).join(', '),
  },
]

export const associationsColumns = (label) => [
  nameOf(inner),
  typeOf(inner),
  connectorsOf(inner),
  {
    name: 'associations',
    label,
    kind: 'nodes',
    nodes: (row) => row.associations,
    text: (row) => row.associations.map(displayName).join('; '),
  },
]
