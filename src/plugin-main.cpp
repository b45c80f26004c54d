/*
 * Registers the green-screen filter with libobs as the module loads.
 */
#include <obs-module.h>

#include "green-screen-filter.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("obs-tessaline-plugin", "en-US")

bool obs_module_load(void)
{
	obs_register_source(&green_screen_filter_info);
	return true;
}

void obs_module_unload(void) {}
