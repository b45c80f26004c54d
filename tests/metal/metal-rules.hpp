#pragma once

#include <string>
#include <vector>

/* What keeps an effect inside what OBS's Metal renderer (libobs-metal, OBS
 * 32 on Apple Silicon) translates. It rewrites each pass's HLSL, as
 * libobs's effect parser writes it, into Metal's shading language token by
 * token: a few names are mapped, the rest are passed through, some are
 * refused, and textures and samplers become function arguments. */
struct metal_finding {
	int line;
	std::string rule;
	std::string message;
};

std::vector<metal_finding> metal_check_effect(const std::string &text);
