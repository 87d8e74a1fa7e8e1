# quorvel_select_platform_sources(VAR): keeps in the list VAR the sources of
# the platform being built. A file X_windows.cpp is the Windows form of X.cpp
# beside it: a Windows build compiles it instead of X.cpp, other builds leave
# it out.
function(quorvel_select_platform_sources var)
  set(sources ${${var}})
  set(windows_forms ${sources})
  list(FILTER windows_forms INCLUDE REGEX "_windows\\.cpp$")
  if(WIN32)
    foreach(form IN LISTS windows_forms)
      string(REGEX REPLACE "_windows\\.cpp$" ".cpp" posix_form "${form}")
      list(REMOVE_ITEM sources "${posix_form}")
    endforeach()
  else()
    list(FILTER sources EXCLUDE REGEX "_windows\\.cpp$")
  endif()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()
