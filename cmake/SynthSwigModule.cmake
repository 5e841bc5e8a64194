# A Python extension module whose wrappers SWIG generates from an interface file:
#   synth_swig_python_module(<target> <file.i> OUTPUT_DIR <dir> [OPTIONS <swig options>...]
#                            [SOURCES <more sources>...])
# builds `_<target>` and the proxy module `<target>.py` into <dir> (the interface's %module is
# the target's name). SWIG runs from one custom command quoted for the shell word by word
# (VERBATIM): CMake's own UseSWIG leaves its command as it is, and a build folder whose path
# holds a parenthesis or a quote broke the build there.
function(synth_swig_python_module target interface)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "OUTPUT_DIR" "OPTIONS;SOURCES")
  get_filename_component(_source ${interface} ABSOLUTE)
  get_filename_component(_name ${interface} NAME_WE)
  set(_generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set(_wrap ${_generated}/${_name}PYTHON_wrap.cxx)
  set(_depfile ${_generated}/${_name}.d)
  set(_includes $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  add_custom_command(
    OUTPUT ${_wrap} ${arg_OUTPUT_DIR}/${target}.py
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_generated} ${arg_OUTPUT_DIR}
    COMMAND ${CMAKE_COMMAND} -E env SWIG_LIB=${SWIG_DIR} ${SWIG_EXECUTABLE} -python -c++ ${arg_OPTIONS}
            -interface _${target} -outdir ${arg_OUTPUT_DIR} -MF ${_depfile} -MD
            "$<$<BOOL:${_includes}>:-I$<JOIN:${_includes},;-I>>" -o ${_wrap} ${_source}
    MAIN_DEPENDENCY ${_source}
    DEPFILE ${_depfile}
    COMMENT "SWIG ${interface} for Python"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_library(${target} MODULE ${_wrap} ${arg_SOURCES})
  set_target_properties(${target} PROPERTIES PREFIX "_" LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIR})
  # Every wrapper has the module's `self` parameter, used or not.
  set_source_files_properties(${_wrap} PROPERTIES COMPILE_OPTIONS -Wno-unused-parameter)
endfunction()
