# CALYRA_SANITIZE=address,undefined (or thread) instruments every target,
# JUCE included, so reports cover the whole process.
set(CALYRA_SANITIZE "" CACHE STRING "Comma-separated -fsanitize= list, empty for none")

if(CALYRA_SANITIZE)
  add_compile_options(-fsanitize=${CALYRA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${CALYRA_SANITIZE})
  if(CALYRA_SANITIZE MATCHES "undefined")
    # JUCE's FLAC reader shifts negative samples left: defined since C++20 and
    # by both compilers, undefined only in the letter of C++17.
    add_compile_options(-fno-sanitize=shift-base)
  endif()
endif()

# Fuzzing builds give every object the fuzzer's coverage hooks; only the fuzz
# targets link libFuzzer's main.
if(CALYRA_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# JUCE's JSON number reader multiplies a signed int by ten for every exponent
# digit, so hostile text such as "1e3091474830" overflows it (undefined in the
# letter of the language, a wrapped exponent in practice). The bridge's
# robustness test and fuzzer feed exactly such text. Likewise JUCE's rectangle
# arithmetic overflows its own "unbounded" clip rectangle when a window sized
# to nothing is painted, which the editor tests do as DAWs do. So that one
# check is off for those JUCE sources only; our code keeps it. Called once
# every target exists, since source properties belong to the folder that made
# the target.
function(calyra_relax_juce_core_sanitizer)
  if(NOT CALYRA_SANITIZE MATCHES "undefined")
    return()
  endif()
  set(folders "${CMAKE_SOURCE_DIR}/plugin")
  if(TARGET calyra-host)
    list(APPEND folders "${CMAKE_SOURCE_DIR}/tools/host")
  endif()
  set_source_files_properties("${JUCE_MODULES_DIR}/juce_core/juce_core.cpp"
    "${JUCE_MODULES_DIR}/juce_graphics/juce_graphics.cpp"
    "${JUCE_MODULES_DIR}/juce_gui_basics/juce_gui_basics.cpp" DIRECTORY ${folders}
    PROPERTIES COMPILE_OPTIONS "-fno-sanitize=signed-integer-overflow")
endfunction()
