# Runs the front end's production build into OUT_DIR, failing with a clear
# message when it cannot run or does not produce a page.
#   cmake -DNPM=npm -DUI_DIR=ui -DOUT_DIR=dist [-DLOCK_MINUTE_MS=ms] -P build_ui.cmake
# LOCK_MINUTE_MS, for test builds only, shortens the automatic lock's minute;
# without it the page's minute is 60,000 ms whatever the environment holds.
if(NOT EXISTS ${UI_DIR}/node_modules)
  message(FATAL_ERROR "The front end's packages are missing (${UI_DIR}/node_modules): run scripts/setup")
endif()
if(LOCK_MINUTE_MS)
  set(ENV{QUILLOCK_TEST_LOCK_MINUTE_MS} ${LOCK_MINUTE_MS})
else()
  unset(ENV{QUILLOCK_TEST_LOCK_MINUTE_MS})
endif()
execute_process(
  COMMAND ${NPM} run build -- --outDir ${OUT_DIR} --emptyOutDir
  WORKING_DIRECTORY ${UI_DIR}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The front-end build failed (npm run build in ${UI_DIR}: ${result})")
endif()
if(NOT EXISTS ${OUT_DIR}/index.html)
  message(FATAL_ERROR "The front-end build produced no ${OUT_DIR}/index.html")
endif()
