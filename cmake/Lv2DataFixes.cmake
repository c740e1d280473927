# Run after JUCE writes the LV2 bundle's data (cmake -DBUNDLE=... -P this):
# mends what JUCE 7.0.5 writes wrongly, so the data validates against the LV2
# specifications (lv2_validate) and hosts show nothing odd.
#   - dsp.ttl: the maintainer's missing web address and e-mail are written as
#     <>, which hosts resolve to the data file itself; the plug-in, which
#     carries doap's maintainer and release, is not typed as a doap project.
#   - manifest.ttl: the one program (nameless) is offered as an empty preset.
#   - ui.ttl: "noUserResize" is listed as extension data and the options
#     interface as an optional feature; each is the other kind of thing.
# Each mend must find what it mends: a JUCE that writes otherwise fails here
# rather than ship unmended data.

function(mend file pattern replacement)
  file(READ "${BUNDLE}/${file}" text)
  string(REGEX REPLACE "${pattern}" "${replacement}" mended "${text}")
  if(mended STREQUAL text)
    message(FATAL_ERROR "LV2 data fix: nothing matched /${pattern}/ in ${file}")
  endif()
  file(WRITE "${BUNDLE}/${file}" "${mended}")
endfunction()

mend(dsp.ttl "\t\tfoaf:homepage <> ;\n\t\tfoaf:mbox <> ;\n" "")
mend(dsp.ttl "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , doap:Project ;\n")
mend(manifest.ttl "\n<[^>\n]*:preset1>\n[^\n]*\n[^\n]*\n[^\n]*\n[^\n]*\\] \\.\n" "\n")
mend(ui.ttl "\t\tui:noUserResize ,\n" "")
mend(ui.ttl "(lv2:optionalFeature\n\t\tui:resize ,\n)\t\topts:interface ,\n" "\\1")
