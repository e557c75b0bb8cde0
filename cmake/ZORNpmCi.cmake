# zor_npm_ci(SOURCE_DIR OUTPUT_DIR NODE_MODULES_VAR STAMP_VAR): a build step
# that runs `npm ci` on SOURCE_DIR's package.json and package-lock.json in
# OUTPUT_DIR, so that the build uses the versions the lock file pins and
# never writes into the source tree. Sets NODE_MODULES_VAR to the installed
# node_modules and STAMP_VAR to a file to depend on. No install scripts run:
# the packages used need none.
function(zor_npm_ci source_dir output_dir node_modules_var stamp_var)
  set(stamp ${output_dir}/node_modules/.package-lock.json)
  file(MAKE_DIRECTORY ${output_dir})
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E copy ${source_dir}/package.json
            ${source_dir}/package-lock.json ${output_dir}
    COMMAND ${MATVISU_NPM} ci --ignore-scripts --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY ${output_dir}
    DEPENDS ${source_dir}/package.json ${source_dir}/package-lock.json
    COMMENT "npm ci in ${output_dir}"
    VERBATIM)
  set(${node_modules_var} ${output_dir}/node_modules PARENT_SCOPE)
  set(${stamp_var} ${stamp} PARENT_SCOPE)
endfunction()
