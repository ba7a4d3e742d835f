# What a user gets: the stripped plugin, a short install text and, on Linux, kivhost, all in one
# flat folder (`cmake --install <build> --prefix <folder> --strip`). scripts/package.sh archives
# exactly this folder.
if(WIN32)
  set(KIV_PACKAGE_SYSTEM windows-x64)
  set(KIV_INSTALL_TEXT INSTALL.txt)
else()
  set(KIV_PACKAGE_SYSTEM linux-x86_64)
  set(KIV_INSTALL_TEXT INSTALL)
endif()
set(KIV_PACKAGE_NAME KivTolmanet-${PROJECT_VERSION}-${KIV_PACKAGE_SYSTEM})
# scripts/package.sh reads the name from here, so the version stays written once.
file(WRITE ${CMAKE_BINARY_DIR}/package-name.txt "${KIV_PACKAGE_NAME}\n")

if(WIN32)
  set(KIV_TEXT_NEWLINES CRLF)  # Notepad of Windows 8 shows bare LF as one line
else()
  set(KIV_TEXT_NEWLINES UNIX)
endif()
configure_file(${CMAKE_SOURCE_DIR}/packaging/install-${KIV_PACKAGE_SYSTEM}.txt.in
  ${CMAKE_BINARY_DIR}/${KIV_INSTALL_TEXT} @ONLY NEWLINE_STYLE ${KIV_TEXT_NEWLINES})

install(TARGETS KivTolmanet LIBRARY DESTINATION . RUNTIME DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/${KIV_INSTALL_TEXT} DESTINATION .)
if(KIV_BUILD_HOST AND NOT WIN32)
  install(TARGETS kivhost RUNTIME DESTINATION .)
endif()
