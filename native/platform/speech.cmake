# The run loop that zuvo-speech's session lives on.
find_package(Threads REQUIRED)
add_library(zuvo_run_loop STATIC run_loop.cpp)
target_include_directories(zuvo_run_loop PUBLIC ${ZUVO_NATIVE_DIR})
target_link_libraries(zuvo_run_loop PUBLIC Threads::Threads)
