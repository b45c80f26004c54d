# Fails unless `nm -D --defined-only` lists exactly the module entry points.
execute_process(COMMAND nm -D --defined-only "${MODULE}"
	OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
	message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" lines "${out}")
set(names "")
foreach(line ${lines})
	string(STRIP "${line}" line)
	list(APPEND names "${line}")
endforeach()
list(SORT names)
set(want obs_module_free_locale obs_module_get_string obs_module_load
	obs_module_set_locale obs_module_set_pointer obs_module_unload
	obs_module_ver)
if(NOT names STREQUAL want)
	message(FATAL_ERROR "exports: ${names}\nwanted: ${want}")
endif()
message(STATUS "exports: ${names}")
