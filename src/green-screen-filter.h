/*
 * Shares the filter's callback table with the code that registers it.
 */
#pragma once

#include <obs-module.h>

extern struct obs_source_info green_screen_filter_info;
