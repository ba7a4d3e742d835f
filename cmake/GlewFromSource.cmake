# GLEW compiled into the Windows plugin from Debian's glew source package (fetched by
# scripts/build-windows.sh), so the DLL needs no glew32.dll beside it.
set(KIV_GLEW_SOURCE_DIR "" CACHE PATH "Unpacked Debian glew source package (apt-get source glew)")
if(NOT EXISTS "${KIV_GLEW_SOURCE_DIR}/src/glew.c")
  message(FATAL_ERROR "KIV_GLEW_SOURCE_DIR=\"${KIV_GLEW_SOURCE_DIR}\" holds no src/glew.c; "
                      "scripts/build-windows.sh fetches it")
endif()
enable_language(C)
add_library(glew_static STATIC ${KIV_GLEW_SOURCE_DIR}/src/glew.c)
target_compile_definitions(glew_static PUBLIC GLEW_STATIC GLEW_NO_GLU)
target_include_directories(glew_static SYSTEM PUBLIC ${KIV_GLEW_SOURCE_DIR}/include)
target_compile_options(glew_static PRIVATE -w)  # third-party source, built as shipped
target_link_libraries(glew_static PUBLIC opengl32)
