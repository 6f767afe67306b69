import { createRouter, createWebHashHistory } from 'vue-router'
import MainLayout from './layouts/MainLayout.vue'

// A node's page, "/<kind>/<id>" or "/<kind>/<id>/<tab>"; the route is named after the kind. The
// page component hands `id` and `tab` on to its NodePage, which knows the page's tabs and shows
// the not-found page for a tab it does not have.
const nodePage = (kind, component) => ({ path: `${kind}/:id/:tab?`, name: kind, component, props: true })

// Navigation lives after "#", so the server only ever sees "/" and the bundle's files.
const routes = [
  {
    path: '/',
    component: MainLayout,
    children: [
      { path: '', redirect: '/search' },
      { path: 'search', component: () => import('./pages/SearchPage.vue') },
      { path: 'users', component: () => import('./pages/ListPage.vue'), props: { kind: 'users' } },
      { path: 'groups', component: () => import('./pages/ListPage.vue'), props: { kind: 'groups' } },
      { path: 'tags', component: () => import('./pages/ListPage.vue'), props: { kind: 'tags' } },
      { path: 'assets', component: () => import('./pages/ListPage.vue'), props: { kind: 'assets' } },
      nodePage('user', () => import('./pages/UserPage.vue')),
      nodePage('group', () => import('./pages/GroupPage.vue')),
      nodePage('tag', () => import('./pages/TagPage.vue')),
      nodePage('asset', () => import('./pages/AssetPage.vue')),
      { path: ':other(.*)*', component: () => import('./pages/ErrorNotFound.vue') },
    ],
  },
]

export default createRouter({ history: createWebHashHistory(), routes })
