/* What libobs-d3d11's shader processor (d3d11-shaderprocessor.cpp, built
 * from libobs's source as fetched) needs of the renderer's own header, for a
 * build on Linux that turns effect text into the HLSL libobs compiles. The
 * processor's own code is libobs's; only these declarations are ours: the
 * input layout record it fills (the shape of D3D11_INPUT_ELEMENT_DESC), the
 * parameter record with the fields it sets, and a sampler record that keeps
 * the sampler's name and state, in the order the processor makes them. */
#pragma once

#include <util/base.h>
#include <util/dstr.h>
#include <graphics/graphics.h>
#include <graphics/shader-parser.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

using namespace std;

#define strcmpi strcasecmp

enum DXGI_FORMAT {
	DXGI_FORMAT_UNKNOWN,
	DXGI_FORMAT_R32_FLOAT,
	DXGI_FORMAT_R32G32_FLOAT,
	DXGI_FORMAT_R32G32B32A32_FLOAT,
	DXGI_FORMAT_R8G8B8A8_UNORM,
};
enum D3D11_INPUT_CLASSIFICATION { D3D11_INPUT_PER_VERTEX_DATA };

struct D3D11_INPUT_ELEMENT_DESC {
	const char *SemanticName;
	uint32_t SemanticIndex;
	DXGI_FORMAT Format;
	uint32_t InputSlot;
	uint32_t AlignedByteOffset;
	D3D11_INPUT_CLASSIFICATION InputSlotClass;
	uint32_t InstanceDataStepRate;
};

struct gs_shader_param {
	string name;
	enum gs_shader_param_type type;
	uint32_t textureID;
	int arrayCount;
	bool changed;
	vector<uint8_t> defaultValue;
	size_t pos = 0; /* in the constant buffer, as libobs lays it out */

	gs_shader_param(shader_var &var, uint32_t &texCounter);
};

struct ShaderSampler {
	string name;
	gs_sampler_info info;

	ShaderSampler(const char *name, gs_device_t *, gs_sampler_info *info)
		: name(name), info(*info)
	{
	}
};
