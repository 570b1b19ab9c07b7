# The dictation session of zuvo-speech as a library, so that the executable brings the real
# engines and the tests bring fakes.
add_library(zuvo_speech_session STATIC
  control_reader.cpp
  entry.cpp
  events.cpp
  options.cpp
  recognizer_choice.cpp
  same_text.cpp
  segments.cpp
  session.cpp
  session_start.cpp
)
target_include_directories(zuvo_speech_session PUBLIC ${ZUVO_NATIVE_DIR})
target_link_libraries(zuvo_speech_session PUBLIC zuvo_common zuvo_run_loop PRIVATE zuvo_glib_text)
