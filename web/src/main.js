import { createApp } from 'vue'
import { Quasar } from 'quasar'
import '@quasar/extras/roboto-font/roboto-font.css'
import '@quasar/extras/material-icons/material-icons.css'
import 'quasar/dist/quasar.css'
import App from './App.vue'
import router from './router.js'
import { loadStartup } from './store.js'

createApp(App).use(Quasar, {}).use(router).mount('#q-app')
loadStartup()
