# Fails the build when a source file includes a header of a layer that its
# own layer may not use: support uses the standard library only, pedigree
# and coefficients use support, the driver uses all of them.
#   cmake -DSOURCE_DIR=<top of the tree> -P cmake/check_layers.cmake
#
# Every quoted include of every .cpp and .hpp under a layer's folder (its
# sub-folders too) is followed to the file it names, as the compiler finds
# it: beside the including file first ("../driver/x.hpp" included), else
# from the top of the tree.  That file's layer is the longest entry of
# `layers` that its path begins with; a file outside every layer (another
# folder of the tree, or outside the tree) is no layer's to use.  A layer may
# use the layers of its allowed_ list and their sub-folders.  A sub-folder
# with rules of its own (support/<part>) is added to `layers` with its
# allowed_ list; a sub-folder without goes by its folder's rules.  A
# through_ list narrows what a layer may use of a part to some of its files.
cmake_minimum_required(VERSION 3.25)
set(layers support pedigree coefficients driver support/system support/console support/records support/sorting)
set(allowed_support support)
# The parts of support: the system (platform, files, threads, how a run
# ends) uses nothing else; the console its texts and the system; the
# records all three; the sorts the system's threads.
set(allowed_support/system support/system)
set(allowed_support/console support/console support/system)
set(allowed_support/records support/records support/console support/system)
set(allowed_support/sorting support/sorting support/system)
set(allowed_pedigree support pedigree)
set(allowed_coefficients support coefficients)
set(allowed_driver support pedigree coefficients driver)
# A layer that may use a part only through some of its files: coefficients/
# computes, and of the record layer sees only what reaches the user.
set(through_coefficients support/records support/records/reporter.hpp)

# The layer of a path relative to the top of the tree, "" when none.
function(layer_of path out)
  set(best "")
  foreach(layer ${layers})
    string(LENGTH "${layer}" length)
    string(LENGTH "${best}" best_length)
    if((path STREQUAL layer OR path MATCHES "^${layer}/") AND length GREATER best_length)
      set(best ${layer})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Whether layer `user` may include a file of layer `used`.
function(may_use user used out)
  set(ok FALSE)
  if(NOT used STREQUAL "")
    foreach(allowed ${allowed_${user}})
      if(used STREQUAL allowed OR used MATCHES "^${allowed}/")
        set(ok TRUE)
      endif()
    endforeach()
  endif()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

set(wrong "")
foreach(top support pedigree coefficients driver)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${top}/*.cpp ${SOURCE_DIR}/${top}/*.hpp)
  foreach(file ${files})
    file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
    layer_of(${shown} user)
    get_filename_component(beside ${file} DIRECTORY)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line ${includes})
      string(REGEX MATCH "\"([^\"]+)\"" found "${line}")
      set(named ${CMAKE_MATCH_1})
      if(EXISTS ${beside}/${named})
        get_filename_component(target ${beside}/${named} ABSOLUTE)
      else()
        get_filename_component(target ${SOURCE_DIR}/${named} ABSOLUTE)
      endif()
      file(RELATIVE_PATH target_path ${SOURCE_DIR} ${target})
      layer_of("${target_path}" used)
      may_use(${user} "${used}" ok)
      if(ok AND DEFINED through_${user})
        set(narrow ${through_${user}})
        list(POP_FRONT narrow part)
        if(used STREQUAL part AND NOT target_path IN_LIST narrow)
          set(ok FALSE)
          set(used "${part}, of which ${user} may use only ${narrow}")
        endif()
      endif()
      if(NOT ok)
        if(used STREQUAL "")
          set(used "no layer")
        endif()
        string(APPEND wrong "\n  ${shown}: ${line} (that is ${target_path}, ${used}; ${user} may use only: ${allowed_${user}})")
      endif()
    endforeach()
  endforeach()
endforeach()
if(wrong)
  message(FATAL_ERROR "An include crosses the layers:${wrong}")
endif()
