import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// The output is compiled into the corbel binary; absolute "/assets/" paths are what the
// explore server answers. Fonts and icons are files of the bundle, never inlined or fetched.
export default defineConfig({
  base: '/',
  plugins: [vue()],
  // The node list's workers import modules of their own. The fetcher is started by index.html,
  // so the workers' files keep their names.
  worker: { format: 'es', rollupOptions: { output: { entryFileNames: 'assets/[name].js' } } },
  build: {
    outDir: process.env.CORBEL_WEB_OUT || 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 1024,
  },
})
