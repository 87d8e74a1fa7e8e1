# Fails when a pattern of the list of slow tests matches no test of PROGRAM:
# a renamed test would otherwise lose its label without a word, and the quick
# loop would run it again. Run as cmake -DPROGRAM=… -DPATTERNS=a:b -P this file.
string(REPLACE ":" ";" patterns "${PATTERNS}")
foreach(pattern IN LISTS patterns)
  execute_process(COMMAND "${PROGRAM}" --gtest_list_tests "--gtest_filter=${pattern}"
    OUTPUT_VARIABLE listed RESULT_VARIABLE status)
  # A test's line is indented below its suite's.
  if(NOT status EQUAL 0 OR NOT listed MATCHES "\n  [^ \n]")
    message(FATAL_ERROR "the slow test pattern ${pattern} matches no test of ${PROGRAM}: "
      "update the list in tests/CMakeLists.txt")
  endif()
endforeach()
