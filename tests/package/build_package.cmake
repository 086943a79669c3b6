# Builds the Debian package as `make package` does, into OUTPUT (emptied first, so the test
# finds exactly one package).
file(REMOVE_RECURSE "${OUTPUT}")
execute_process(COMMAND "${CPACK}" -G DEB -B "${OUTPUT}" --config "${CONFIG}" COMMAND_ECHO STDOUT RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed: ${result}")
endif()
