# PDF documents and the default application. Each backend is a module of its own, so that
# pdf-text loads only poppler and opens-with only GIO, and no other request loads either.
add_library(zuvo_platform_documents STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pdf_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/default_app.cpp)
target_link_libraries(zuvo_platform_documents PUBLIC zuvo_platform)

pkg_check_modules(ZUVO_POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
add_library(pdf_poppler MODULE ${CMAKE_CURRENT_LIST_DIR}/pdf_poppler.cpp)
set_target_properties(pdf_poppler PROPERTIES PREFIX "")
target_include_directories(pdf_poppler PRIVATE ${ZUVO_NATIVE_DIR})
target_link_libraries(pdf_poppler PRIVATE PkgConfig::ZUVO_POPPLER_CPP)

pkg_check_modules(ZUVO_GIO REQUIRED IMPORTED_TARGET gio-2.0)
add_library(default_app_gio MODULE ${CMAKE_CURRENT_LIST_DIR}/default_app_gio.cpp)
set_target_properties(default_app_gio PROPERTIES PREFIX "")
target_include_directories(default_app_gio PRIVATE ${ZUVO_NATIVE_DIR})
target_link_libraries(default_app_gio PRIVATE PkgConfig::ZUVO_GIO)

# Both modules need only system libraries, so they carry no search path at all: the build
# tree's placeholder path is empty entries, which the loader reads as the working directory.
set_target_properties(pdf_poppler default_app_gio PROPERTIES SKIP_BUILD_RPATH ON INSTALL_RPATH "")

# Whatever uses the layer finds its modules built beside it.
add_dependencies(zuvo_platform_documents pdf_poppler default_app_gio)
install(TARGETS pdf_poppler default_app_gio LIBRARY DESTINATION ${ZUVO_INSTALL_MODULEDIR})
