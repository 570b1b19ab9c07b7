# Calendars and the privacy answers that guard them.
#
# zuvo_privacy_status reads the answers file (plain libc, linked into the programs).
# zuvo_privacy_ask asks the user and records the answer; it needs GIO, so zuvo-system reaches
# it only through the calendar module, while zuvo-speech may link it directly.
find_package(Threads REQUIRED)
pkg_check_modules(ZUVO_GIO REQUIRED IMPORTED_TARGET gio-2.0)

add_library(zuvo_privacy_status STATIC
  ${CMAKE_CURRENT_LIST_DIR}/privacy_status.cpp
  ${CMAKE_CURRENT_LIST_DIR}/privacy_lines.cpp)
target_include_directories(zuvo_privacy_status PUBLIC ${ZUVO_NATIVE_DIR})

add_library(zuvo_privacy_ask STATIC
  ${CMAKE_CURRENT_LIST_DIR}/privacy_ask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/privacy_terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/privacy_notification.cpp
  ${CMAKE_CURRENT_LIST_DIR}/privacy_replace_file.cpp)
target_link_libraries(zuvo_privacy_ask PUBLIC zuvo_privacy_status PkgConfig::ZUVO_GIO Threads::Threads)
