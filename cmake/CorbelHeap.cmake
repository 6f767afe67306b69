# The heap allocator of the corbel program and of the benchmarks that measure it: jemalloc with
# transparent huge pages (src/heap/jemalloc_settings.cpp). Link `corbel_heap` directly into an
# executable: its settings are an object of their own, which a static library would drop.
# Sanitized builds keep the sanitizers' allocator, and a machine without jemalloc builds with the
# system's one after a warning.
option(CORBEL_JEMALLOC "Link the corbel program and the benchmarks with jemalloc" ON)
set(corbel_heap_library "")
if(CORBEL_JEMALLOC AND NOT CORBEL_SANITIZE AND NOT CORBEL_FUZZ AND NOT CORBEL_TSAN)
  find_library(CORBEL_JEMALLOC_LIBRARY NAMES jemalloc)
  if(CORBEL_JEMALLOC_LIBRARY)
    set(corbel_heap_library ${CORBEL_JEMALLOC_LIBRARY})
  else()
    message(WARNING "jemalloc not found (Debian: libjemalloc-dev): corbel is built with the "
                    "system allocator, and loads large graphs more slowly")
  endif()
endif()
if(corbel_heap_library)
  add_library(corbel_heap OBJECT ${PROJECT_SOURCE_DIR}/src/heap/jemalloc_settings.cpp)
  target_link_libraries(corbel_heap PRIVATE corbel_options)
  target_link_libraries(corbel_heap INTERFACE ${corbel_heap_library})
else()
  add_library(corbel_heap INTERFACE)
endif()
