# Gets a real Jet 4 database for the tests: Monitor.mdb from Debian's package mrtg-contrib,
# downloaded with apt-get (not installed) and unpacked with dpkg-deb.
#   cmake -DOUT=<file> -DWORK=<folder> -P fetch_monitor_mdb.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

execute_process(COMMAND apt-get download mrtg-contrib
    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE downloaded OUTPUT_QUIET ERROR_VARIABLE why)
if(NOT downloaded EQUAL 0)
    # The package lists may be missing or old on a fresh machine.
    execute_process(COMMAND apt-get -o DPkg::Lock::Timeout=600 update OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND apt-get download mrtg-contrib
        WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE downloaded OUTPUT_QUIET ERROR_VARIABLE why)
endif()
file(GLOB package "${WORK}/mrtg-contrib_*.deb")
if(NOT downloaded EQUAL 0 OR NOT package)
    message(FATAL_ERROR "Could not download Debian's mrtg-contrib (run apt-get update as root): ${why}")
endif()

execute_process(COMMAND dpkg-deb -x "${package}" "${WORK}/unpacked" RESULT_VARIABLE unpacked)
set(database "${WORK}/unpacked/usr/share/doc/mrtg-contrib/examples/contrib/monitor/Monitor.mdb")
if(NOT unpacked EQUAL 0 OR NOT EXISTS "${database}")
    message(FATAL_ERROR "mrtg-contrib holds no Monitor.mdb")
endif()
file(COPY_FILE "${database}" "${OUT}")
file(REMOVE_RECURSE "${WORK}")
