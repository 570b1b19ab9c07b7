# The real engines under zuvo-speech: recognisers over PocketSphinx and the installed models,
# the microphone over PulseAudio, and speech permission from the privacy store. Linked
# straight into the executable: it loads nothing by path.
find_package(Threads REQUIRED)
pkg_check_modules(ZUVO_POCKETSPHINX REQUIRED pocketsphinx sphinxbase)
# Its libraries also list sphinxad, the library's own audio capture, which we do not use.
list(FILTER ZUVO_POCKETSPHINX_LINK_LIBRARIES EXCLUDE REGEX "sphinxad")
# Debian's pocketsphinx.pc names an include folder that the packages do not create.
set(zuvo_pocketsphinx_includes "")
foreach(dir ${ZUVO_POCKETSPHINX_INCLUDE_DIRS})
  if(EXISTS ${dir})
    list(APPEND zuvo_pocketsphinx_includes ${dir})
  endif()
endforeach()
pkg_check_modules(ZUVO_PULSE REQUIRED IMPORTED_TARGET libpulse-simple libpulse)
pkg_get_variable(ZUVO_POCKETSPHINX_MODEL_DIR pocketsphinx modeldir)

add_library(zuvo_pocketsphinx STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pocketsphinx_models.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pocketsphinx_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pocketsphinx_model_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pocketsphinx_recognizer.cpp)
target_include_directories(zuvo_pocketsphinx PUBLIC ${ZUVO_NATIVE_DIR})
target_include_directories(zuvo_pocketsphinx SYSTEM PRIVATE ${zuvo_pocketsphinx_includes})
target_compile_definitions(zuvo_pocketsphinx PRIVATE
  ZUVO_POCKETSPHINX_MODEL_DIR="${ZUVO_POCKETSPHINX_MODEL_DIR}")
target_link_libraries(zuvo_pocketsphinx PUBLIC zuvo_platform Threads::Threads PRIVATE ${ZUVO_POCKETSPHINX_LINK_LIBRARIES})

add_library(zuvo_pulse_audio STATIC ${CMAKE_CURRENT_LIST_DIR}/pulse_audio_engine.cpp)
target_include_directories(zuvo_pulse_audio PUBLIC ${ZUVO_NATIVE_DIR})
target_link_libraries(zuvo_pulse_audio PUBLIC Threads::Threads PRIVATE PkgConfig::ZUVO_PULSE)

add_library(zuvo_speech_engines STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pocketsphinx_speech_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/speech_permission.cpp)
target_link_libraries(zuvo_speech_engines PUBLIC zuvo_pocketsphinx zuvo_pulse_audio zuvo_privacy_ask zuvo_platform)
