# Each folder of the kit is one static library ("layer") that links only the layers below it,
# so a layer and its tests build without the layers above.

# quillmere_layer(NAME DIRS dir... [DEPS lib...]): library QuillmereKit<NAME> from every .cpp in the DIRS
# (not recursive).
function(quillmere_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "" "DIRS;DEPS")
  set(sources)
  foreach(dir IN LISTS L_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  set(target QuillmereKit${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${QUILLMERE_KIT_INCLUDE})
    target_link_libraries(${target} PUBLIC ${L_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${QUILLMERE_KIT_INCLUDE})
    target_link_libraries(${target} INTERFACE ${L_DEPS})
  endif()
endfunction()

# quillmere_tests(NAME DIR [LIBS ...]): one GoogleTest executable from every .cpp in DIR.
function(quillmere_tests name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} QuillmereTestSupport GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QUILLMERE_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
