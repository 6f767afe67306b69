import { connectorsText, displayName, pathText, privilegeText, typeText } from './nodes.js'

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

export const pathsColumns = [
  nameOf(inner),
  typeOf(inner),
  {
    name: 'paths',
    label: 'Paths',
    kind: 'paths',
    paths: (row) => row.paths,
    text: (row) => row.paths.map(pathText).join('; '),
  },
]

export const privilegesColumns = [
  nameOf(inner),
  typeOf(inner),
  {
    name: 'privileges',
    label: 'Privileges',
    text: (row) => row.privileges.map(privilegeText).sort().join(', '),
  },
]

export const associationsColumns = (label) => [
  nameOf(inner),
  typeOf(inner),
  {
    name: 'associations',
    label,
    kind: 'nodes',
    nodes: (row) => row.associations,
    text: (row) => row.associations.map(displayName).join('; '),
  },
]
