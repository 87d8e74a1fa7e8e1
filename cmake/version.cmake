# Stamps "{release} ({commit7}, {YYYY-MM-DD})" into generated/version.hpp at build time.
# Outside a git checkout the commit is written as "0000000".
add_custom_target(quorvel_version
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
          -DOUT=${CMAKE_CURRENT_BINARY_DIR}/generated/version.hpp
          -DRELEASE=${PROJECT_VERSION}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/write_version.cmake
  BYPRODUCTS ${CMAKE_CURRENT_BINARY_DIR}/generated/version.hpp
  COMMENT "Stamping version")
