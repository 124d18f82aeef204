# LQSOUNDS.DLL: the sound module of the test model, which a data file names
# with "WAVRES": the status sounds 16000 to 16010 and nothing else (no
# strings, no buzzer), so that a test can tell where a sound was found.
# The sounds are the generated files of the language modules.
set(_sound_lines "")
foreach(n RANGE 16000 16010)
    string(APPEND _sound_lines "${n} WAVE \"${PNX_RES_GEN_DIR}/assets/sound_${n}.wav\"\n")
endforeach()
set(_sound_script ${PNX_RES_GEN_DIR}/lqsounds.rc)
file(CONFIGURE OUTPUT ${_sound_script} CONTENT "LANGUAGE 0x09, 0x01\n${_sound_lines}")
add_library(lqsounds SHARED ${_sound_script})
set_source_files_properties(${_sound_script} PROPERTIES OBJECT_DEPENDS ${PNX_RES_GEN_DIR}/assets/lqtest_assets.rc)
add_dependencies(lqsounds lqtest_assets)
_pnx_resource_only(lqsounds LQSOUNDS)
