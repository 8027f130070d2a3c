# The factory library's survey (not a benchmark: a table of measured figures, see
# bench/sound-survey).
add_executable(sound_survey sound_survey.cpp sound_survey_clicks.cpp ${CMAKE_SOURCE_DIR}/tests/presets/render_support.cpp
                            ${CMAKE_SOURCE_DIR}/tests/presets/sound_character.cpp
                            ${CMAKE_SOURCE_DIR}/tests/support/audio_measure.cpp)
target_link_libraries(sound_survey PRIVATE orvel_engine Threads::Threads)
