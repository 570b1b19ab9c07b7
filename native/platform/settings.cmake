# Settings: the online displays and the user defaults, and the GIO helpers of the modules that
# ask the desktop. GIO stays out of the executables: only modules in lib/zuvo/ link it.

# Its own library, since the brightness framework names displays exactly as zuvo-system does.
add_library(zuvo_displays STATIC ${CMAKE_CURRENT_LIST_DIR}/displays.cpp)
target_include_directories(zuvo_displays PUBLIC ${ZUVO_NATIVE_DIR})

target_sources(zuvo_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/user_defaults.cpp)
target_link_libraries(zuvo_platform PUBLIC zuvo_displays)

pkg_check_modules(ZUVO_SETTINGS_GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)
add_library(zuvo_settings_gio STATIC ${CMAKE_CURRENT_LIST_DIR}/settings_gio.cpp)
target_include_directories(zuvo_settings_gio PUBLIC ${ZUVO_NATIVE_DIR})
target_link_libraries(zuvo_settings_gio PUBLIC PkgConfig::ZUVO_SETTINGS_GIO)

add_library(zuvo_user_defaults MODULE ${CMAKE_CURRENT_LIST_DIR}/user_defaults_desktop.cpp)
set_target_properties(zuvo_user_defaults PROPERTIES
  PREFIX "" OUTPUT_NAME user_defaults CXX_VISIBILITY_PRESET hidden)
target_link_libraries(zuvo_user_defaults PRIVATE zuvo_settings_gio)
install(TARGETS zuvo_user_defaults LIBRARY DESTINATION ${ZUVO_INSTALL_MODULEDIR})
