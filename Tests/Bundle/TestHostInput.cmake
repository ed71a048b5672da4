# The test host analysing recordings instead of its own signal: files another tool wrote
# (a stereo 24-bit WAVE, a mono 16-bit AIFF) pass through the bundle unchanged in level and
# the meters read their peaks; a missing or damaged file is refused with a message naming it.
# -DHOST=<virn_testhost> -DBUNDLE=<VIRN.vst3> -DWORK=<folder for the files>
file(MAKE_DIRECTORY "${WORK}")
set(stereo "${WORK}/host-input-stereo.wav")
set(mono "${WORK}/host-input-mono.aiff")
execute_process(COMMAND sox -R -n -r 48000 -c 2 -b 24 "${stereo}" synth 2 sine 440 sine 3000 vol 0.5 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sox could not make ${stereo}")
endif()
execute_process(COMMAND sox -R -n -r 44100 -c 1 -b 16 "${mono}" synth 1.5 pinknoise vol 0.3 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sox could not make ${mono}")
endif()

foreach(recording IN ITEMS "${stereo}" "${mono}")
  execute_process(COMMAND "${HOST}" "${BUNDLE}" --quiet --input "${recording}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the host failed on ${recording} (${rc}):\n${out}${err}")
  endif()
  foreach(line IN ITEMS "the recording was read without error" "the recording passes through unchanged in level"
                        "the level meter reads the recording's peak level")
    string(FIND "${out}" "[ok] ${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "no \"${line}\" for ${recording}:\n${out}")
    endif()
  endforeach()
endforeach()

# A file cut inside its header, and one that is not there.
set(cut "${WORK}/host-input-cut.wav")
file(READ "${stereo}" head LIMIT 30 HEX)
string(REGEX REPLACE "(..)" "\\\\x\\1" head "${head}")
file(WRITE "${cut}" "")
execute_process(COMMAND printf "${head}" OUTPUT_FILE "${cut}")
foreach(bad IN ITEMS "${cut}" "${WORK}/host-input-missing.wav")
  execute_process(COMMAND "${HOST}" "${BUNDLE}" --quiet --input "${bad}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  string(FIND "${err}" "${bad}" named)
  if(NOT rc EQUAL 2 OR named EQUAL -1)
    message(FATAL_ERROR "${bad}: expected exit status 2 and a message naming the file, got ${rc}:\n${out}${err}")
  endif()
endforeach()
message(STATUS "recordings analysed; damaged and missing files refused")
