# Installs the front end's npm packages when ui/package-lock.json changed since the last install
# in this checkout. Build directories that share the checkout share its node_modules: a lock
# keeps two of them from installing at once, and a stamp inside node_modules remembers which
# lock file was installed.
#
#   cmake -DUI_DIR=<ui> -DNPM=<npm> -DSTAMP=<file> -P frontend_install.cmake
#
# STAMP is touched when packages were installed, or when it does not exist yet.
foreach(var UI_DIR NPM STAMP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "frontend_install.cmake needs -D${var}=...")
  endif()
endforeach()

file(LOCK "${UI_DIR}/.npm-install.lock" GUARD PROCESS TIMEOUT 900 RESULT_VARIABLE lock_result)
if(NOT lock_result EQUAL 0)
  message(FATAL_ERROR "Cannot lock ${UI_DIR} for npm ci: ${lock_result}")
endif()

file(SHA256 "${UI_DIR}/package-lock.json" wanted)
set(installed_stamp "${UI_DIR}/node_modules/.murmurpad-installed")
set(installed "")
if(EXISTS "${installed_stamp}")
  file(READ "${installed_stamp}" installed)
endif()

if(NOT installed STREQUAL wanted)
  message(STATUS "Installing the front end's npm packages")
  execute_process(COMMAND "${NPM}" ci --prefer-offline --no-audit --no-fund
                  WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE npm_result)
  if(NOT npm_result EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
  endif()
  file(WRITE "${installed_stamp}" "${wanted}")
  file(TOUCH "${STAMP}")
elseif(NOT EXISTS "${STAMP}")
  file(TOUCH "${STAMP}")
endif()
