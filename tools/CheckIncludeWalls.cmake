# Checks the walls between the system layer's folders by reading the include lines of
# the tree below ROOT:
#   cmake -DROOT=<source folder> -P tools/CheckIncludeWalls.cmake
#
# The system layer (Shared/Ulv/MSystem) is built as one library per folder, all with
# the include root Shared/Ulv/MSystem, so an include names the folder it reaches into:
#   Misc/      may include Misc/ only
#   Input/, Network/, Raster/   may include their own folder and Misc/
#   Sound/ (with Codecs/)        may include Sound/, Raster/ and Misc/ (a waveform is
#                                an image)
#   the system object (MSystem*.h at the root) may include every folder.
# Shared/Mcc includes nothing of the system layer. Everywhere in the tree, a header of
# one of the five folders is included by its folder ("Misc/MConsole.h", never
# "MConsole.h"), so a file that reaches across a wall shows it.
# Every form of include is read: quoted and angle-bracketed, and relative paths
# ("../Raster/MImage.h", "../MSystem.h", "Misc/../Raster/MImage.h") are taken by
# where they lead, so no spelling walks around a wall.
# Every fault is printed as "<file>: includes <header> (<reason>)"; any fault fails.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "CheckIncludeWalls: give -DROOT=<source folder>")
endif()

set(ZDK_WALL_FOLDERS Misc Input Network Raster Sound)
set(ZDK_WALL_ALLOWED_Misc Misc)
set(ZDK_WALL_ALLOWED_Input Input Misc)
set(ZDK_WALL_ALLOWED_Network Network Misc)
set(ZDK_WALL_ALLOWED_Raster Raster Misc)
set(ZDK_WALL_ALLOWED_Sound Sound Raster Misc)

set(msys ${ROOT}/Shared/Ulv/MSystem)

# The header names of each folder, to catch an include that does not name its folder.
set(folder_headers)
foreach(f IN LISTS ZDK_WALL_FOLDERS)
  # Headers of sub-folders (Sound/Codecs/) are named by their path below the folder.
  file(GLOB_RECURSE hs RELATIVE ${msys}/${f} ${msys}/${f}/*.h)
  foreach(h IN LISTS hs)
    get_filename_component(base ${h} NAME)
    list(APPEND folder_headers ${h} ${base})
    set(home_${h} ${f}/${h})
    set(home_${base} ${f}/${h})
  endforeach()
endforeach()

set(faults)

# The folder of the system layer a source file belongs to: one of the five, "Top" for
# the system object's own files, "Mcc" for the core, or "" for the rest of the tree.
function(zdk_wall_owner path out)
  set(owner "")
  file(RELATIVE_PATH rel ${ROOT} ${path})
  if(rel MATCHES "^Shared/Ulv/MSystem/([^/]+)/")
    set(owner ${CMAKE_MATCH_1})
  elseif(rel MATCHES "^Shared/Ulv/MSystem/[^/]+$")
    set(owner Top)
  elseif(rel MATCHES "^Shared/Mcc/")
    set(owner Mcc)
  endif()
  set(${out} ${owner} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources LIST_DIRECTORIES false
  ${ROOT}/Shared/*.h ${ROOT}/Shared/*.cpp
  ${ROOT}/compiler/*.h ${ROOT}/compiler/*.cpp
  ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp
  ${ROOT}/fuzz/*.h ${ROOT}/fuzz/*.cpp
  ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp)
foreach(src IN LISTS sources)
  file(RELATIVE_PATH rel ${ROOT} ${src})
  if(rel MATCHES "^tests/tools/IncludeWalls/")
    continue() # the check's own fixtures hold faults on purpose
  endif()
  zdk_wall_owner(${src} owner)
  get_filename_component(srcdir ${src} DIRECTORY)
  file(STRINGS ${src} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
      continue()
    endif()
    set(inc ${CMAKE_MATCH_1})
    # A relative path is named by where it leads: from the including file's folder
    # when it starts with "./" or "../", else from the system layer's include root.
    if(inc MATCHES "^\\.\\.?/")
      get_filename_component(reached "${srcdir}/${inc}" ABSOLUTE)
    elseif(inc MATCHES "(^|/)\\.\\.?(/|$)")
      get_filename_component(reached "${msys}/${inc}" ABSOLUTE)
    else()
      set(reached "")
    endif()
    if(reached)
      file(RELATIVE_PATH inmsys ${msys} ${reached})
      if(NOT inmsys MATCHES "^\\.\\./")
        set(inc ${inmsys})
      endif()
    endif()
    if(inc MATCHES "^(Misc|Input|Network|Raster|Sound)/")
      set(target ${CMAKE_MATCH_1})
      if(owner STREQUAL "Mcc")
        list(APPEND faults "${rel}: includes ${inc} (the core is below the system layer)")
      elseif(owner IN_LIST ZDK_WALL_FOLDERS AND NOT target IN_LIST ZDK_WALL_ALLOWED_${owner})
        list(JOIN ZDK_WALL_ALLOWED_${owner} "/, " allowed)
        list(APPEND faults "${rel}: includes ${inc} (${owner}/ may include only ${allowed}/)")
      endif()
    elseif(inc IN_LIST folder_headers)
      list(APPEND faults "${rel}: includes ${inc} (name its folder: ${home_${inc}})")
    elseif(inc MATCHES "^MSystem[^/]*\\.h$")
      if(owner STREQUAL "Mcc" OR owner IN_LIST ZDK_WALL_FOLDERS)
        list(APPEND faults "${rel}: includes ${inc} (the system object is above ${owner}/)")
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults n)
  foreach(f IN LISTS faults)
    message("${f}")
  endforeach()
  message(FATAL_ERROR "${n} include(s) cross a wall of the system layer.")
endif()
message("The system layer's include walls hold.")
