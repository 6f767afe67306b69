# The explore web UI: built with its own tool chain (web/, npm packages installed by
# scripts/install-deps) whenever its sources change, then turned into a generated C++ table of
# files that is compiled into corbel_explore_server. The built files are never committed.
find_program(CORBEL_NODE node REQUIRED)
set(corbel_web_dir ${PROJECT_SOURCE_DIR}/web)
if(NOT EXISTS ${corbel_web_dir}/node_modules/vite)
  message(FATAL_ERROR "web/node_modules is missing: run scripts/install-deps (it runs npm ci in web/)")
endif()

function(corbel_embed_web_ui target)
  set(out ${CMAKE_BINARY_DIR}/web/dist)
  set(generated ${CMAKE_BINARY_DIR}/generated/embedded_assets_table.cpp)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${corbel_web_dir}/src/* ${corbel_web_dir}/public/*)
  list(APPEND sources ${corbel_web_dir}/index.html ${corbel_web_dir}/vite.config.js
       ${corbel_web_dir}/package.json ${corbel_web_dir}/package-lock.json)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -E env CORBEL_WEB_OUT=${out} ${CORBEL_NODE}
            ${corbel_web_dir}/node_modules/vite/bin/vite.js build --logLevel warn
    COMMAND ${CORBEL_NODE} ${PROJECT_SOURCE_DIR}/cmake/embed_web_files.mjs ${out} ${generated}
    WORKING_DIRECTORY ${corbel_web_dir}
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/cmake/embed_web_files.mjs
    COMMENT "Building the explore web UI"
    VERBATIM)
  target_sources(${target} PRIVATE ${generated})
endfunction()
