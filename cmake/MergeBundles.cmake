# Merges VST 3 bundles built for different platforms into one bundle that
# holds every platform's module side by side:
#   cmake -DOUTPUT=<folder>/vdchorus.vst3 "-DBUNDLES=<a>.vst3;<b>.vst3" -P cmake/MergeBundles.cmake
# Each input's Contents/<platform>/ folder is copied (for example
# x86_64-linux and aarch64-linux); a platform folder found in two inputs is
# an error.  Contents/Resources and any other shared file of Contents must be
# the same in every input that has it: moduleinfo.json describes the plug-in,
# not the processor, and a cross build leaves it out.  OUTPUT is made anew.

cmake_minimum_required(VERSION 3.25)

if(NOT OUTPUT OR NOT BUNDLES)
  message(FATAL_ERROR "usage: cmake -DOUTPUT=<bundle> \"-DBUNDLES=<bundle>;<bundle>...\" -P MergeBundles.cmake")
endif()

get_filename_component(OUTPUT "${OUTPUT}" ABSOLUTE)
set(_inputs "")
foreach(bundle IN LISTS BUNDLES)
  get_filename_component(bundle "${bundle}" ABSOLUTE)
  list(APPEND _inputs "${bundle}")
endforeach()

file(REMOVE_RECURSE "${OUTPUT}")
file(MAKE_DIRECTORY "${OUTPUT}/Contents/Resources")
set(_platforms "")
foreach(bundle IN LISTS _inputs)
  if(NOT IS_DIRECTORY "${bundle}/Contents")
    message(FATAL_ERROR "${bundle} is not a bundle (no Contents folder)")
  endif()
  file(GLOB _entries RELATIVE "${bundle}/Contents" "${bundle}/Contents/*")
  foreach(entry IN LISTS _entries)
    set(_from "${bundle}/Contents/${entry}")
    if(IS_DIRECTORY "${_from}" AND NOT entry STREQUAL "Resources")
      # A platform folder: one input only.
      if(entry IN_LIST _platforms)
        message(FATAL_ERROR "two bundles hold Contents/${entry}")
      endif()
      list(APPEND _platforms "${entry}")
      file(COPY "${_from}" DESTINATION "${OUTPUT}/Contents" USE_SOURCE_PERMISSIONS)
    else()
      # Resources and plain files: the same everywhere.
      if(IS_DIRECTORY "${_from}")
        file(GLOB_RECURSE _files RELATIVE "${_from}" "${_from}/*")
        set(_base "Contents/Resources")
      else()
        set(_files "${entry}")
        set(_from "${bundle}/Contents")
        set(_base "Contents")
      endif()
      foreach(f IN LISTS _files)
        set(_to "${OUTPUT}/${_base}/${f}")
        if(EXISTS "${_to}")
          file(SHA256 "${_to}" _had)
          file(SHA256 "${_from}/${f}" _new)
          if(NOT _had STREQUAL _new)
            message(FATAL_ERROR "${_base}/${f} differs between the bundles")
          endif()
        else()
          get_filename_component(_dir "${_to}" DIRECTORY)
          file(COPY "${_from}/${f}" DESTINATION "${_dir}" USE_SOURCE_PERMISSIONS)
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()
list(SORT _platforms)
message(STATUS "merged bundle ${OUTPUT}: ${_platforms}")
