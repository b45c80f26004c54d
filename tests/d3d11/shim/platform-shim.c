/* The few util/platform.c functions libobs's parsers call, for a build of
 * them without the rest of libobs (platform.c itself needs all of it). This
 * process keeps the C locale, so plain strtod reads numbers as libobs's
 * locale-independent os_strtod does. */
#include <util/platform.h>
#include <util/bmem.h>

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

void os_breakpoint(void)
{
	abort();
}

FILE *os_fopen(const char *path, const char *mode)
{
	return fopen(path, mode);
}

/* An #include of an effect: the file as it is (UTF-8, BOM dropped). */
size_t os_fread_utf8(FILE *file, char **pstr)
{
	size_t size = 0, cap = 0;
	char *str = NULL, buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), file)) > 0) {
		if (size + n + 1 > cap) {
			cap = (size + n + 1) * 2;
			str = brealloc(str, cap);
		}
		memcpy(str + size, buf, n);
		size += n;
	}
	if (!str)
		str = bzalloc(1);
	str[size] = 0;
	if (size >= 3 && memcmp(str, "\xEF\xBB\xBF", 3) == 0) {
		memmove(str, str + 3, size - 2);
		size -= 3;
	}
	*pstr = str;
	return size;
}

double os_strtod(const char *str)
{
	return strtod(str, NULL);
}

/* Multibyte and wide text: effects are ASCII, so the bytes are copied. */
size_t os_mbs_to_utf8_ptr(const char *str, size_t len, char **pstr)
{
	if (!len)
		len = str ? strlen(str) : 0;
	*pstr = bzalloc(len + 1);
	if (len)
		memcpy(*pstr, str, len);
	return len;
}

size_t os_utf8_to_wcs_ptr(const char *str, size_t len, wchar_t **pstr)
{
	if (!len)
		len = str ? strlen(str) : 0;
	*pstr = bzalloc((len + 1) * sizeof(wchar_t));
	for (size_t i = 0; i < len; i++)
		(*pstr)[i] = (unsigned char)str[i];
	return len;
}
