# The fuzz targets: Tests/Fuzz/<Name>Fuzz.cpp, each with the kit layers it links (joined by "+") and a
# seed corpus in Tests/Fuzz/corpus/<Name>. In the normal build each becomes Fuzz<Name>Replay, a test
# that runs the target once over every file of its corpus; with QUILLMERE_FUZZ, Fuzz/CMakeLists.txt builds
# them as libFuzzer programs instead.
set(QUILLMERE_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QUILLMERE_FUZZ_TARGETS
  MCPServer:QuillmereKitAgent
  JSONWriter:QuillmereKitPlatform
  ToolArguments:QuillmereKitAgent
  SceneDocument:QuillmereKitAgent
  GraphOperation:QuillmereKitCore
  ProjectRows:QuillmereKitAgent
  PreferencesFile:QuillmereKitAgent
  AssistantConfig:QuillmereKitAgent
  ProjectSchedule:QuillmereKitAgent+QuillmereTestSupport)

if(NOT QUILLMERE_FUZZ)
  foreach(entry IN LISTS QUILLMERE_FUZZ_TARGETS)
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 name)
    list(GET parts 1 library)
    string(REPLACE "+" ";" library ${library})
    add_executable(Fuzz${name}Replay ${QUILLMERE_FUZZ_DIR}/${name}Fuzz.cpp ${QUILLMERE_FUZZ_DIR}/ReplayMain.cpp)
    target_link_libraries(Fuzz${name}Replay PRIVATE ${library})
    add_test(NAME Fuzz.${name} COMMAND Fuzz${name}Replay ${QUILLMERE_FUZZ_DIR}/corpus/${name})
  endforeach()
endif()
