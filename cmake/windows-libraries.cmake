# The header-only libraries of the project for a Windows cross build. The
# Debian packages install them under /usr/include, which also holds the host's
# C library headers, so only their own folders are exposed, through links in
# the build folder. fmt is used in its header-only mode.
set(QUORVEL_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${QUORVEL_HOST_HEADERS})
foreach(dir fmt nlohmann CLI toml++ date)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/install-deps.sh windows")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${QUORVEL_HOST_HEADERS}/${dir} SYMBOLIC)
endforeach()

add_library(quorvel_host_headers INTERFACE)
target_include_directories(quorvel_host_headers SYSTEM INTERFACE ${QUORVEL_HOST_HEADERS})
target_compile_definitions(quorvel_host_headers INTERFACE FMT_HEADER_ONLY=1)
add_library(fmt::fmt-header-only ALIAS quorvel_host_headers)
add_library(nlohmann_json::nlohmann_json ALIAS quorvel_host_headers)
