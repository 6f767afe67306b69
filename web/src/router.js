import { createRouter, createWebHashHistory } from 'vue-router'
import MainLayout from './layouts/MainLayout.vue'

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
      { path: 'user/:id', component: () => import('./pages/UserPage.vue'), props: true },
      { path: 'group/:id', component: () => import('./pages/GroupPage.vue'), props: true },
      { path: 'tag/:id', component: () => import('./pages/TagPage.vue'), props: true },
      { path: 'asset/:id', component: () => import('./pages/AssetPage.vue'), props: true },
      { path: ':other(.*)*', component: () => import('./pages/ErrorNotFound.vue') },
    ],
  },
]

export default createRouter({ history: createWebHashHistory(), routes })
