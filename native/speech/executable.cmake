# The executable over the real engines. Everything it uses is linked in: it opens no module by
# path at run time.
add_executable(zuvo-speech ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(zuvo-speech PRIVATE zuvo_speech_session zuvo_speech_engines)
zuvo_embed_info_plist(zuvo-speech ${CMAKE_CURRENT_LIST_DIR}/Info.plist)
install(TARGETS zuvo-speech RUNTIME DESTINATION ${ZUVO_INSTALL_HELPERDIR})
