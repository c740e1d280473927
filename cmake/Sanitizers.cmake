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
