# JUCE's module sources are large; ccache keeps rebuilds and CI runs short.
# Included before project() so the launcher applies to every language.
find_program(CALYRA_CCACHE ccache)
if(CALYRA_CCACHE AND NOT DEFINED CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER "${CALYRA_CCACHE}" CACHE STRING "")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CALYRA_CCACHE}" CACHE STRING "")
endif()
