#pragma once

/* The stand-in obs.dll's own interface, for the runner: the calls the module
 * made, what it holds, and the results the next calls give. */

#include <stdbool.h>
#include <stddef.h>

#include <obs-module.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FAKE_ARGS 4

struct fake_call {
	const char *name;
	const void *ptr[FAKE_ARGS]; /* the arguments as pointers, in order */
	long long num[FAKE_ARGS];   /* ... and as integers */
	char text[FAKE_ARGS][64];   /* string arguments, "" for others */
	const void *result;         /* returned handle; texture for images */
	int graphics;               /* graphics bracket depth during the call */
};

struct fake_control {
	bool find_file;    /* obs_find_module_file finds the effect */
	bool begin_result; /* obs_source_process_filter_begin returns it */
};

/* Clears the call log and restores the default results (all true). */
void fake_reset(void);
struct fake_control *fake_control(void);
size_t fake_call_count(void);
const struct fake_call *fake_call_at(size_t i);

/* bmalloc/bmemdup blocks not yet given to bfree. */
long fake_allocations(void);
/* Effects, textures and locale tables not yet destroyed. */
long fake_live_objects(void);
/* Misuse seen: unbalanced graphics brackets, unknown handles destroyed. */
long fake_problems(void);
int fake_graphics_depth(void);

size_t fake_registration_count(void);
/* The record as registered (copied, as libobs does), and its stated size. */
const struct obs_source_info *fake_registration(size_t i, size_t *size);

#ifdef __cplusplus
}
#endif
