/* A stand-in for obs.dll: just the libobs functions the module imports,
 * each one logged with its arguments and the graphics bracket depth. */

#include <stdlib.h>
#include <string.h>

#include <obs-module.h>
#include <graphics/image-file.h>
#include <util/text-lookup.h>

#include "fake-obs.h"

/* The libobs functions here append a fake_call to a fixed log through log_call, do just enough
   work to return a usable handle where one is due, and keep counters that expose leaks and misuse.
   Memory blocks count in `allocations` and handles in `live_objects`, while `graphics` is the
   bracket depth stamped on a call as it is logged. The runner reads all this through the fake_
   functions and steers later results through `control`, whose flags are false until fake_reset
   first runs. The state is plain statics without locks, so calls must come from one thread at a
   time. */
#define MAX_CALLS 256
#define MAX_REGISTRATIONS 4
#define LIVE 0x4c495645

/* Effects, textures, locale tables and property sets are all this one type behind different libobs
   pointer types, which lets free_object take any of them. */
struct fake_object {
	int magic;
	gs_eparam_t *param; /* effects: their "target" parameter */
};

static struct fake_call calls[MAX_CALLS];
static size_t call_count;
static struct fake_control control;
static int graphics;
static long allocations, live_objects, problems;
static struct obs_source_info registrations[MAX_REGISTRATIONS];
static size_t registration_sizes[MAX_REGISTRATIONS];
static size_t registration_count;

/* Hands out the next slot for the caller to fill with arguments and result. Slots are reused after
   fake_reset, which just rewinds the count, so the memset is what keeps old arguments out of a new
   entry. The name is stored as a pointer and must outlive the log; callers pass literals. */
static struct fake_call *log_call(const char *name)
{
	/* A 257th call without a reset does not grow the log: it counts as a problem, which fails the
	   runner's current row, and shares the last slot. */
	if (call_count == MAX_CALLS) {
		problems++;
		return &calls[MAX_CALLS - 1];
	}
	struct fake_call *call = &calls[call_count++];
	memset(call, 0, sizeof(*call));
	call->name = name;
	call->graphics = graphics;
	return call;
}

static void arg_ptr(struct fake_call *call, int i, const void *p)
{
	call->ptr[i] = p;
	call->num[i] = (long long)(uintptr_t)p;
}

static void arg_num(struct fake_call *call, int i, long long n)
{
	call->num[i] = n;
}

/* Keeps at most 63 characters. The 64th byte is still zero from log_call and ends a string that
   was cut. A NULL string reads as "" in text, so tell it from an empty one by its NULL ptr. */
static void arg_text(struct fake_call *call, int i, const char *s)
{
	arg_ptr(call, i, s);
	if (s)
		strncpy(call->text[i], s, sizeof(call->text[i]) - 1);
}

/* malloc(0) may return NULL, so at least one byte is requested. A block from here needs one
   matching decrement, made by bfree or by the image functions. */
static void *counted_alloc(size_t size)
{
	allocations++;
	return malloc(size ? size : 1);
}

static void *new_object(void)
{
	struct fake_object *object = calloc(1, sizeof(*object));
	object->magic = LIVE;
	live_objects++;
	return object;
}

static void free_object(void *p)
{
	struct fake_object *object = p;
	if (!object)
		return;
	/* A handle without the stamp is counted and left alone, so live_objects keeps its value and
	   the release shows up as misuse. */
	if (object->magic != LIVE) {
		problems++;
		return;
	}
	object->magic = 0;
	free(object->param);
	free(object);
	live_objects--;
}

/* The runner's side */

void fake_reset(void)
{
	/* Allocations, live objects, problems, bracket depth and registrations are kept, so they add
	   up over the whole run. Log positions noted before this call no longer mean anything. */
	call_count = 0;
	control.find_file = true;
	control.begin_result = true;
}

struct fake_control *fake_control(void)
{
	return &control;
}

size_t fake_call_count(void)
{
	return call_count;
}

const struct fake_call *fake_call_at(size_t i)
{
	return i < call_count ? &calls[i] : NULL;
}

long fake_allocations(void)
{
	return allocations;
}

long fake_live_objects(void)
{
	return live_objects;
}

long fake_problems(void)
{
	return problems;
}

int fake_graphics_depth(void)
{
	return graphics;
}

size_t fake_registration_count(void)
{
	return registration_count;
}

const struct obs_source_info *fake_registration(size_t i, size_t *size)
{
	if (i >= registration_count)
		return NULL;
	*size = registration_sizes[i];
	return &registrations[i];
}

/* Memory */

void *bmalloc(size_t size)
{
	struct fake_call *call = log_call("bmalloc");
	arg_num(call, 0, (long long)size);
	call->result = counted_alloc(size);
	return (void *)call->result;
}

void *bmemdup(const void *ptr, size_t size)
{
	struct fake_call *call = log_call("bmemdup");
	arg_ptr(call, 0, ptr);
	arg_num(call, 1, (long long)size);
	/* Copies at most 63 bytes, so the entry stays terminated: a 23-byte string block goes in whole
	   with its terminator, one of 64 bytes or more is cut to 63. */
	memcpy(call->text[0], ptr,
	       size < sizeof(call->text[0]) ? size : sizeof(call->text[0]) - 1);
	void *copy = counted_alloc(size);
	memcpy(copy, ptr, size);
	call->result = copy;
	return copy;
}

void bfree(void *ptr)
{
	struct fake_call *call = log_call("bfree");
	arg_ptr(call, 0, ptr);
	if (ptr) {
		allocations--;
		free(ptr);
	}
}

/* Module services and locale tables */

void obs_register_source_s(const struct obs_source_info *info, size_t size)
{
	struct fake_call *call = log_call("obs_register_source_s");
	arg_ptr(call, 0, info);
	arg_num(call, 1, (long long)size);
	if (registration_count == MAX_REGISTRATIONS) {
		problems++;
		return;
	}
	size_t n = registration_count++;
	/* Zeroing first means that a record shorter than this header's struct leaves the remaining
	   fields null, and the smaller size in the copy keeps a longer one from overrunning the slot. */
	memset(&registrations[n], 0, sizeof(registrations[n]));
	memcpy(&registrations[n], info,
	       size < sizeof(*info) ? size : sizeof(*info));
	registration_sizes[n] = size;
}

char *obs_find_module_file(obs_module_t *module, const char *file)
{
	struct fake_call *call = log_call("obs_find_module_file");
	arg_ptr(call, 0, module);
	arg_text(call, 1, file);
	if (!control.find_file)
		return NULL;

	static const char dir[] = "data/obs-plugins/obs-tessaline-plugin/";
	/* sizeof(dir) already counts the terminator: 39 for the 38-character folder, plus 16 for
	   "chromakey.effect", gives 55 bytes for a 54-character path. The caller owns the block and
	   returns it through bfree. */
	char *path = counted_alloc(sizeof(dir) + strlen(file));
	strcpy(path, dir);
	strcat(path, file);
	call->result = path;
	return path;
}

lookup_t *obs_module_load_locale(obs_module_t *module,
				 const char *default_locale, const char *locale)
{
	struct fake_call *call = log_call("obs_module_load_locale");
	arg_ptr(call, 0, module);
	arg_text(call, 1, default_locale);
	arg_text(call, 2, locale);
	call->result = new_object();
	return (lookup_t *)call->result;
}

void text_lookup_destroy(lookup_t *lookup)
{
	struct fake_call *call = log_call("text_lookup_destroy");
	arg_ptr(call, 0, lookup);
	free_object(lookup);
}

bool text_lookup_getstr(lookup_t *lookup, const char *lookup_val,
			const char **out)
{
	struct fake_call *call = log_call("text_lookup_getstr");
	arg_ptr(call, 0, lookup);
	arg_text(call, 1, lookup_val);
	arg_ptr(call, 2, out);
	return false;
}

/* Graphics */

void obs_enter_graphics(void)
{
	/* Entering logs before the depth rises and leaving logs after it falls, so an outermost pair
	   records depth 0 on both ends and the calls between them record 1. */
	log_call("obs_enter_graphics");
	graphics++;
}

void obs_leave_graphics(void)
{
	if (graphics == 0)
		problems++;
	else
		graphics--;
	log_call("obs_leave_graphics");
}

gs_effect_t *gs_effect_create_from_file(const char *file, char **error_string)
{
	struct fake_call *call = log_call("gs_effect_create_from_file");
	arg_text(call, 0, file);
	arg_ptr(call, 1, error_string);
	if (!file)
		return NULL;

	struct fake_object *effect = new_object();
	/* One byte is enough to give the effect a parameter address of its own. It goes with the
	   effect in free_object and is not part of `allocations`. */
	effect->param = calloc(1, 1);
	call->result = effect;
	return (gs_effect_t *)effect;
}

void gs_effect_destroy(gs_effect_t *effect)
{
	struct fake_call *call = log_call("gs_effect_destroy");
	arg_ptr(call, 0, effect);
	free_object(effect);
}

gs_eparam_t *gs_effect_get_param_by_name(const gs_effect_t *effect,
					 const char *name)
{
	struct fake_call *call = log_call("gs_effect_get_param_by_name");
	arg_ptr(call, 0, effect);
	arg_text(call, 1, name);
	const struct fake_object *object = (const void *)effect;
	if (object && strcmp(name, "target") == 0)
		call->result = object->param;
	return (gs_eparam_t *)call->result;
}

gs_technique_t *gs_effect_get_technique(const gs_effect_t *effect,
					const char *name)
{
	/* The address of a static serves as a technique handle that is never NULL and needs no
	   release. */
	static char draw_technique;
	struct fake_call *call = log_call("gs_effect_get_technique");
	arg_ptr(call, 0, effect);
	arg_text(call, 1, name);
	if (effect && strcmp(name, "Draw") == 0)
		call->result = &draw_technique;
	return (gs_technique_t *)call->result;
}

void gs_effect_set_texture_srgb(gs_eparam_t *param, gs_texture_t *val)
{
	struct fake_call *call = log_call("gs_effect_set_texture_srgb");
	arg_ptr(call, 0, param);
	arg_ptr(call, 1, val);
}

/* Images: the picture's pixels as a counted block until uploaded */

void gs_image_file_init(gs_image_file_t *image, const char *file)
{
	struct fake_call *call = log_call("gs_image_file_init");
	arg_ptr(call, 0, image);
	arg_text(call, 1, file);
	memset(image, 0, sizeof(*image));
	if (!file)
		return;

	/* A 2 by 2 RGBA picture: 4 pixels of 4 bytes, hence the 16-byte block below. */
	image->cx = 2;
	image->cy = 2;
	image->format = GS_RGBA;
	image->texture_data = counted_alloc(4 * 4);
	image->loaded = true;
}

void gs_image_file_init_texture(gs_image_file_t *image)
{
	struct fake_call *call = log_call("gs_image_file_init_texture");
	arg_ptr(call, 0, image);
	if (!image->loaded)
		return;

	image->texture = new_object();
	/* Uploading trades one counted block for one live object, so an image that is never freed
	   shows up in one counter or the other, whichever stage it reached. */
	allocations--;
	free(image->texture_data);
	image->texture_data = NULL;
	call->result = image->texture;
}

void gs_image_file_free(gs_image_file_t *image)
{
	struct fake_call *call = log_call("gs_image_file_free");
	arg_ptr(call, 0, image);
	if (!image)
		return;
	/* Covers both stages: an uploaded image has a texture and no pixels, a merely decoded one has
	   pixels and a NULL texture, which free_object ignores. The final memset makes a repeated free
	   of the same struct harmless to the counters. */
	free_object(image->texture);
	if (image->texture_data) {
		allocations--;
		free(image->texture_data);
	}
	memset(image, 0, sizeof(*image));
}

/* Filter drawing */

bool obs_source_process_filter_begin(obs_source_t *filter,
				     enum gs_color_format format,
				     enum obs_allow_direct_render allow_direct)
{
	struct fake_call *call = log_call("obs_source_process_filter_begin");
	arg_ptr(call, 0, filter);
	arg_num(call, 1, format);
	arg_num(call, 2, allow_direct);
	return control.begin_result;
}

void obs_source_process_filter_end(obs_source_t *filter, gs_effect_t *effect,
				   uint32_t width, uint32_t height)
{
	struct fake_call *call = log_call("obs_source_process_filter_end");
	arg_ptr(call, 0, filter);
	arg_ptr(call, 1, effect);
	arg_num(call, 2, width);
	arg_num(call, 3, height);
}

void obs_source_skip_video_filter(obs_source_t *filter)
{
	struct fake_call *call = log_call("obs_source_skip_video_filter");
	arg_ptr(call, 0, filter);
}

obs_properties_t *obs_properties_create(void)
{
	struct fake_call *call = log_call("obs_properties_create");
	call->result = new_object();
	return (obs_properties_t *)call->result;
}
