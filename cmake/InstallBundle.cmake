# `cmake --install` puts the bundle into a VST 3 folder:
#   VDCHORUS_INSTALL_DIR when set (relative: under the install prefix);
#   else, when the install prefix was chosen (-DCMAKE_INSTALL_PREFIX at
#   configure time or --prefix at install time), the system-style folder
#   under it: <prefix>/lib/vst3 (Linux), <prefix>/Library/Audio/Plug-Ins/VST3
#   (macOS), <prefix>/Common Files/VST3 (Windows);
#   else the per-user folder of the user who installs: ~/.vst3 (Linux),
#   ~/Library/Audio/Plug-Ins/VST3 (macOS), %LOCALAPPDATA%/Programs/Common/VST3
#   (Windows).
# DESTDIR is honoured as usual.  Only the bundle's own files are written;
# other platforms' folders of a merged bundle stay as they are.

set(VDCHORUS_INSTALL_DIR "" CACHE PATH
  "Folder the vdchorus.vst3 bundle is installed into (empty: the per-user VST 3 folder, or one under a chosen CMAKE_INSTALL_PREFIX)")

# Remember the prefix CMake chose by itself, to tell it from one the user sets.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(VDCHORUS_DEFAULT_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}" CACHE INTERNAL "Install prefix CMake chose")
elseif(NOT DEFINED VDCHORUS_DEFAULT_INSTALL_PREFIX)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr/local" OR CMAKE_INSTALL_PREFIX MATCHES "/Program Files( \\(x86\\))?/${PROJECT_NAME}$")
    set(VDCHORUS_DEFAULT_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}" CACHE INTERNAL "Install prefix CMake chose")
  else()
    set(VDCHORUS_DEFAULT_INSTALL_PREFIX "" CACHE INTERNAL "Install prefix CMake chose")
  endif()
endif()

if(WIN32)
  set(_vd_user_root "LOCALAPPDATA")
  set(_vd_user_dir "Programs/Common/VST3")
  set(_vd_prefix_dir "Common Files/VST3")
elseif(APPLE)
  set(_vd_user_root "HOME")
  set(_vd_user_dir "Library/Audio/Plug-Ins/VST3")
  set(_vd_prefix_dir "Library/Audio/Plug-Ins/VST3")
else()
  set(_vd_user_root "HOME")
  set(_vd_user_dir ".vst3")
  set(_vd_prefix_dir "lib/vst3")
endif()

# Where the bundle lands with the settings of this configure run (tools use
# it as their fallback bundle).
if(VDCHORUS_INSTALL_DIR)
  if(IS_ABSOLUTE "${VDCHORUS_INSTALL_DIR}")
    set(_vd_dir "${VDCHORUS_INSTALL_DIR}")
  else()
    set(_vd_dir "${CMAKE_INSTALL_PREFIX}/${VDCHORUS_INSTALL_DIR}")
  endif()
elseif(NOT CMAKE_INSTALL_PREFIX STREQUAL VDCHORUS_DEFAULT_INSTALL_PREFIX)
  set(_vd_dir "${CMAKE_INSTALL_PREFIX}/${_vd_prefix_dir}")
else()
  string(REPLACE "\\" "/" _vd_root "$ENV{${_vd_user_root}}")
  set(_vd_dir "${_vd_root}/${_vd_user_dir}")
endif()
set(VDCHORUS_INSTALLED_BUNDLE "${_vd_dir}/${VDCHORUS_BUNDLE_NAME}.vst3" CACHE INTERNAL "Where cmake --install puts the bundle")

# The same choice, made again when installing, so that --prefix and the
# installing user's own folder count.
install(CODE "
  set(_vd_install_dir \"${VDCHORUS_INSTALL_DIR}\")
  if(_vd_install_dir AND NOT IS_ABSOLUTE \"\${_vd_install_dir}\")
    set(_vd_install_dir \"\${CMAKE_INSTALL_PREFIX}/\${_vd_install_dir}\")
  elseif(NOT _vd_install_dir AND NOT \"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${VDCHORUS_DEFAULT_INSTALL_PREFIX}\")
    set(_vd_install_dir \"\${CMAKE_INSTALL_PREFIX}/${_vd_prefix_dir}\")
  elseif(NOT _vd_install_dir)
    if(\"\$ENV{${_vd_user_root}}\" STREQUAL \"\")
      message(FATAL_ERROR \"${_vd_user_root} is not set: cannot find the per-user VST 3 folder; set VDCHORUS_INSTALL_DIR or CMAKE_INSTALL_PREFIX\")
    endif()
    string(REPLACE \"\\\\\" \"/\" _vd_root \"\$ENV{${_vd_user_root}}\")
    set(_vd_install_dir \"\${_vd_root}/${_vd_user_dir}\")
  endif()
  file(INSTALL DESTINATION \"\${_vd_install_dir}\" TYPE DIRECTORY USE_SOURCE_PERMISSIONS
       FILES \"${VDCHORUS_BUNDLE_DIR}\")
")

# vdchorus_install_folder(<source folder> <per-user folder> <prefix folder> <override>):
# installs the source folder itself (an LV2 bundle, a preset folder) the same
# way as the VST 3 bundle above: into the folder named by the cache variable
# <override> when set (relative: under the install prefix); else, when the
# install prefix was chosen, into <prefix>/<prefix folder>; else into
# $HOME/<per-user folder> of the user who installs.  The choice is made when
# installing, so that --prefix and the installing user count.
function(vdchorus_install_folder source user_dir prefix_dir override)
  install(CODE "
    set(_vd_dir \"${${override}}\")
    if(_vd_dir AND NOT IS_ABSOLUTE \"\${_vd_dir}\")
      set(_vd_dir \"\${CMAKE_INSTALL_PREFIX}/\${_vd_dir}\")
    elseif(NOT _vd_dir AND NOT \"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${VDCHORUS_DEFAULT_INSTALL_PREFIX}\")
      set(_vd_dir \"\${CMAKE_INSTALL_PREFIX}/${prefix_dir}\")
    elseif(NOT _vd_dir)
      if(\"\$ENV{HOME}\" STREQUAL \"\")
        message(FATAL_ERROR \"HOME is not set: cannot find the per-user folder ~/${user_dir}; set ${override} or CMAKE_INSTALL_PREFIX\")
      endif()
      set(_vd_dir \"\$ENV{HOME}/${user_dir}\")
    endif()
    file(INSTALL DESTINATION \"\${_vd_dir}\" TYPE DIRECTORY USE_SOURCE_PERMISSIONS FILES \"${source}\")
  ")
endfunction()
