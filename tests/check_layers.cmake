# Fails when a production folder includes a header from a folder above it.
# Run as: cmake -DSOURCE_DIR=<repository> -P check_layers.cmake
#
# The layers, lowest first. Folders in one entry sit side by side: they include neither each
# other nor anything above them.
set(LAYERS
  "platform"
  "ffgl"
  "shaders diagnostics"
  "pipeline"
  "debris"
  "plugin"
  "blobs"
  "effects")

set(level 0)
set(folders "")
foreach(layer IN LISTS LAYERS)
  separate_arguments(names UNIX_COMMAND "${layer}")
  foreach(name IN LISTS names)
    set(level_of_${name} ${level})
    list(APPEND folders ${name})
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()

set(violations "")
foreach(folder IN LISTS folders)
  file(GLOB sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH file "${SOURCE_DIR}" "${source}")
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
      if(NOT header MATCHES "/")
        string(APPEND violations "  ${file}: \"${header}\" names no folder\n")
        continue()
      endif()
      string(REGEX REPLACE "/.*$" "" target "${header}")
      if(target STREQUAL folder)
        continue()
      endif()
      if(NOT DEFINED level_of_${target})
        string(APPEND violations "  ${file}: \"${header}\" is outside the layers\n")
      elseif(NOT level_of_${target} LESS level_of_${folder})
        string(APPEND violations "  ${file}: \"${header}\" points up or sideways\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  string(REPLACE ";" " < " order "${LAYERS}")
  message(FATAL_ERROR "Includes against the layering (${order}):\n${violations}")
endif()
list(LENGTH folders count)
message(STATUS "Layering holds for ${count} folders")
