# Warnings for our own sources only; JUCE's headers and modules are not ours to fix.
set(CALYRA_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wconversion -Wno-sign-conversion)

# Applies the warning set to the listed source files of this project.
function(calyra_warn_sources)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${CALYRA_WARNINGS}")
endfunction()

# JUCE's module folder as a system include, so its headers stay quiet in our files.
function(calyra_quiet_juce_headers target)
  target_include_directories(${target} SYSTEM PRIVATE "${JUCE_MODULES_DIR}")
endfunction()
