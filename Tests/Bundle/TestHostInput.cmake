# The test host analysing recordings instead of its own signal: files another tool wrote
# (a stereo 24-bit WAVE, a mono 16-bit AIFF, stereo files with one channel silent, a DC alone and
# after silence) pass through the bundle unchanged, channel by channel and bit for bit, and the
# meters read their peaks (a DC at its level, its RMS); a missing or damaged file, a file that is
# not audio and a wrong option are refused in one line with exit status 2; a file cut short is
# measured whole with a warning; --json gives the figures to a script.
# -DHOST=<virn_testhost> -DBUNDLE=<VIRN.vst3> -DWORK=<folder for the files>
# Lists keep their empty elements; string(JSON) reads the figures.
cmake_minimum_required(VERSION 3.25)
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
# A DC alone, and a negative one after half a second of silence (the host's silence after it
# stops it again).
set(dcOnly "${WORK}/host-input-dc.wav")
set(dcStep "${WORK}/host-input-dc-step.wav")
execute_process(COMMAND sox -R -n -r 48000 -c 2 -b 24 "${dcOnly}" synth 2 sine 0 dcshift 0.8 RESULT_VARIABLE rc)
execute_process(COMMAND sox -R -n -r 48000 -c 2 -b 24 "${dcStep}" synth 1.5 sine 0 dcshift -0.8 pad 0.5 0
                RESULT_VARIABLE rc2)
if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "sox could not make ${dcOnly} and ${dcStep}")
endif()
# One channel silent, the other a -6 dBFS 1 kHz sine, each way round.
set(rightOnly "${WORK}/right-only.wav")
set(leftOnly "${WORK}/left-only.wav")
execute_process(COMMAND sox -R -D -n -r 48000 -c 2 -b 16 "${rightOnly}" synth 1 sine 1000 vol -6dB remix 0 1
                RESULT_VARIABLE rc)
execute_process(COMMAND sox -R -D -n -r 48000 -c 2 -b 16 "${leftOnly}" synth 1 sine 1000 vol -6dB remix 1 0
                RESULT_VARIABLE rc2)
if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "sox could not make ${rightOnly} and ${leftOnly}")
endif()

foreach(recording IN ITEMS "${stereo}" "${mono}" "${rightOnly}" "${leftOnly}" "${dcOnly}" "${dcStep}")
  execute_process(COMMAND "${HOST}" "${BUNDLE}" --quiet --input "${recording}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the host failed on ${recording} (${rc}):\n${out}${err}")
  endif()
  foreach(line IN ITEMS "the recording was read without error" "channel 1 passes through unchanged, bit for bit"
                        "channel 2 passes through unchanged, bit for bit" "the level meter reads the recording's peak level")
    string(FIND "${out}" "[ok] ${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "no \"${line}\" for ${recording}:\n${out}")
    endif()
  endforeach()
  # A DC's RMS is its peak: the level and the peak marker read its -1.94 dBFS.
  string(FIND "${out}" "highest level -1.94 dB, highest peak -1.94 dB" read)
  if((recording STREQUAL dcOnly OR recording STREQUAL dcStep) AND read EQUAL -1)
    message(FATAL_ERROR "the level meter does not read the DC of ${recording} at its level:\n${out}")
  endif()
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
# Refusals: one line on stderr, exit status 2.
set(text "${WORK}/host-input-notes.txt")
file(WRITE "${text}" "This is not audio.\n")
foreach(args IN ITEMS "--input;${text};${text}: Unrecognized file type 'This'" "--bogus;;unknown option '--bogus'"
                      "--meter-type;LUFS Integrated;one of: RMS" "--freq;abc;--freq wants a number")
  list(GET args 0 option)
  list(GET args 1 value)
  list(GET args 2 expected)
  set(command "${HOST}" "${BUNDLE}" --quiet "${option}")
  if(NOT value STREQUAL "")
    list(APPEND command "${value}")
  endif()
  execute_process(COMMAND ${command} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  string(STRIP "${err}" line)
  string(FIND "${line}" "\n" newline)
  string(FIND "${line}" "${expected}" named)
  if(NOT rc EQUAL 2 OR NOT newline EQUAL -1 OR named EQUAL -1)
    message(FATAL_ERROR "${option} ${value}: expected exit status 2 and one line with \"${expected}\", got ${rc}:\n${err}")
  endif()
endforeach()

# Rates beyond what --rate accepts (8000 to 384000 Hz), patched into a WAVE header that reads
# otherwise: refused in one line that names the file and its rate, with exit status 2.
set(base "${WORK}/host-input-rate.wav")
execute_process(COMMAND sox -R -n -r 8000 -c 1 -b 16 "${base}" synth 0.01 sine 440 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sox could not make ${base}")
endif()
file(READ "${base}" hex HEX)
string(SUBSTRING "${hex}" 0 48 head)
string(SUBSTRING "${hex}" 56 -1 tail)
foreach(rate IN ITEMS "1;01000000" "7999;3f1f0000" "384001;01dc0500" "4294967295;ffffffff")
  list(GET rate 0 hz)
  list(GET rate 1 field)
  set(patched "${WORK}/host-input-rate-${hz}.wav")
  string(REGEX REPLACE "(..)" "\\\\x\\1" bytes "${head}${field}${tail}")
  execute_process(COMMAND printf "${bytes}" OUTPUT_FILE "${patched}")
  execute_process(COMMAND "${HOST}" "${BUNDLE}" --quiet --input "${patched}"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  string(STRIP "${err}" line)
  string(FIND "${line}" "\n" newline)
  string(FIND "${line}" "${patched}: its rate of ${hz} Hz is outside 8000 to 384000 Hz" named)
  if(NOT rc EQUAL 2 OR NOT newline EQUAL -1 OR named EQUAL -1)
    message(FATAL_ERROR "${hz} Hz: expected exit status 2 and one line naming the file and its rate, got ${rc}:\n${out}${err}")
  endif()
endforeach()

# Cut after 1.5 of its 2 s: measured for the 1.5 s it holds, with a warning that says so.
set(cut "${WORK}/host-input-cut-short.wav")
execute_process(COMMAND sox -R -n -r 48000 -c 1 -b 16 "${cut}" synth 2 sine 1000 vol -20dB RESULT_VARIABLE rc)
math(EXPR kept "44 + 72000 * 2 + 1")
execute_process(COMMAND truncate -s ${kept} "${cut}" RESULT_VARIABLE rc2)
if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "could not make ${cut}")
endif()
execute_process(COMMAND "${HOST}" "${BUNDLE}" --quiet --input "${cut}" OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE rc)
string(FIND "${err}" "warning: ${cut}: The sample data ends after 72000 of the 96000 frames" warned)
string(FIND "${out}" "1 channel at 48000 Hz, 1.500 s" measured)
if(NOT rc EQUAL 0 OR warned EQUAL -1 OR measured EQUAL -1)
  message(FATAL_ERROR "${cut}: expected a warning and 1.5 s measured, got ${rc}:\n${out}${err}")
endif()

# The figures as JSON on stdout, everything else on stderr: inverted channels correlate at -1.
set(inverted "${WORK}/host-input-inverted.wav")
execute_process(COMMAND sox -R -n -r 48000 -c 2 -b 24 "${inverted}" synth 2 sine 1000 vol -20dB remix 1 1v-1
                RESULT_VARIABLE rc)
execute_process(COMMAND "${HOST}" "${BUNDLE}" --quiet --input "${inverted}" --json OUTPUT_VARIABLE json
                ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "--json failed (${rc}):\n${json}${err}")
endif()
string(JSON correlation GET "${json}" measurements 0 correlation max)
string(JSON loudness GET "${json}" measurements 0 programme integratedLoudness)
string(JSON channels LENGTH "${json}" measurements 0 perChannel)
if(NOT correlation MATCHES "^-(1\\.0|0\\.999)" OR NOT loudness MATCHES "^-(20\\.0|19\\.9)" OR NOT channels EQUAL 2)
  message(FATAL_ERROR "--json: correlation ${correlation}, loudness ${loudness}, ${channels} channels:\n${json}")
endif()
message(STATUS "recordings analysed; damaged, missing and foreign files, absurd rates and wrong options refused; cut files measured; JSON read")
