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
target_link_libraries(zuvo_privacy_status PUBLIC zuvo_platform)

add_library(zuvo_privacy_ask STATIC
  ${CMAKE_CURRENT_LIST_DIR}/privacy_ask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/privacy_terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/privacy_notification.cpp
  ${CMAKE_CURRENT_LIST_DIR}/privacy_replace_file.cpp)
target_link_libraries(zuvo_privacy_ask PUBLIC zuvo_privacy_status PkgConfig::ZUVO_GIO Threads::Threads)

# Wall-clock time in the process's zone: shared by zuvo-system's date texts and the store.
add_library(zuvo_calendar_time STATIC ${CMAKE_CURRENT_LIST_DIR}/calendar_local_time.cpp)
target_include_directories(zuvo_calendar_time PUBLIC ${ZUVO_NATIVE_DIR})

# What zuvo-system links: opening the module.
add_library(zuvo_calendar_store STATIC ${CMAKE_CURRENT_LIST_DIR}/calendar_store_open.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calendar_store_union.cpp)
target_link_libraries(zuvo_calendar_store PUBLIC zuvo_platform zuvo_calendar_time zuvo_privacy_status)

# The store itself, loaded at run time from lib/zuvo/calendar.so.
pkg_check_modules(ZUVO_ICAL REQUIRED IMPORTED_TARGET libical)
# ICU (libical's own dependency) maps Windows zone names to the zone database's.
pkg_check_modules(ZUVO_ICU REQUIRED IMPORTED_TARGET icu-i18n)
add_library(zuvo_calendar_backend STATIC
  ${CMAKE_CURRENT_LIST_DIR}/calendar_item.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calendar_expand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calendar_folders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calendar_index.cpp
  ${CMAKE_CURRENT_LIST_DIR}/calendar_write.cpp)
target_link_libraries(zuvo_calendar_backend PUBLIC zuvo_calendar_time zuvo_privacy_ask PkgConfig::ZUVO_ICAL
  PRIVATE PkgConfig::ZUVO_ICU)

add_library(zuvo_calendar_module MODULE ${CMAKE_CURRENT_LIST_DIR}/calendar_module.cpp)
set_target_properties(zuvo_calendar_module PROPERTIES PREFIX "" OUTPUT_NAME calendar
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  # System libraries only: no search path, so the loader never looks in the working directory.
  SKIP_BUILD_RPATH ON INSTALL_RPATH "")
target_link_libraries(zuvo_calendar_module PRIVATE zuvo_calendar_backend)
install(TARGETS zuvo_calendar_module LIBRARY DESTINATION ${ZUVO_INSTALL_MODULEDIR})

# The calendars of Evolution Data Server, loaded at run time from lib/zuvo/calendar_eds.so
# when a session bus is there; opened beside the folder store.
pkg_check_modules(ZUVO_EDS REQUIRED IMPORTED_TARGET libecal-2.0 libedataserver-1.2)
add_library(zuvo_calendar_eds_module MODULE ${CMAKE_CURRENT_LIST_DIR}/calendar_eds_module.cpp)
set_target_properties(zuvo_calendar_eds_module PROPERTIES PREFIX "" OUTPUT_NAME calendar_eds
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  SKIP_BUILD_RPATH ON INSTALL_RPATH "")
target_include_directories(zuvo_calendar_eds_module PRIVATE ${ZUVO_NATIVE_DIR})
target_link_libraries(zuvo_calendar_eds_module PRIVATE PkgConfig::ZUVO_EDS Threads::Threads)
install(TARGETS zuvo_calendar_eds_module LIBRARY DESTINATION ${ZUVO_INSTALL_MODULEDIR})
add_dependencies(zuvo_calendar_store zuvo_calendar_eds_module)
