# Contents/Resources/moduleinfo.json of the bundle, written at build time by
# a small program that includes vst3/product.h, the constants and the class
# table the factory reports: the two cannot drift apart.  A cross build leaves the file out (it
# is optional for hosts): the program would have to run under the target's
# emulator in the middle of the build, and Wine's background server keeps
# the build tool's output pipe open.  Its content is the same on every
# platform, so a native build's file can be copied into a merged bundle.

if(CMAKE_CROSSCOMPILING)
  message(STATUS "moduleinfo.json left out of the bundle: cross-compiling (the generator runs only natively)")
else()
  add_executable(vdchorus_moduleinfo ${PROJECT_SOURCE_DIR}/tools/moduleinfo_writer.cpp)
  target_include_directories(vdchorus_moduleinfo PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(vdchorus_moduleinfo PRIVATE vdchorus_version vdchorus_warnings)
  set(VDCHORUS_MODULEINFO ${VDCHORUS_BUNDLE_DIR}/Contents/Resources/moduleinfo.json CACHE INTERNAL "Generated moduleinfo.json")
  add_custom_command(OUTPUT ${VDCHORUS_MODULEINFO}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VDCHORUS_BUNDLE_DIR}/Contents/Resources
    COMMAND vdchorus_moduleinfo ${VDCHORUS_BUNDLE_NAME} ${VDCHORUS_MODULEINFO}
    DEPENDS vdchorus_moduleinfo
    COMMENT "Writing ${VDCHORUS_BUNDLE_NAME}.vst3/Contents/Resources/moduleinfo.json"
    VERBATIM)
  add_custom_target(vdchorus_moduleinfo_json ALL DEPENDS ${VDCHORUS_MODULEINFO})
  add_dependencies(vdchorus vdchorus_moduleinfo_json)
endif()
