/* tessaline-d3d11-hlsl: turns an effect file into the HLSL that libobs's
 * Direct3D 11 renderer compiles, with libobs's own code: its effect parser
 * (which picks the functions, structs and parameters a pass uses and writes
 * each shader's text) and libobs-d3d11's shader processor (which renames
 * libobs's types and semantics for HLSL), both built from the source of the
 * libobs release on this machine. Writes, for the technique and pass asked
 * for (default Draw, pass 0; the technique "-" is the effect's first):
 *   OUTDIR/vs.hlsl, OUTDIR/ps.hlsl  the text handed to D3DCompile
 *   OUTDIR/layout.txt               what libobs binds where:
 *     shader vertex|pixel LOCATION  (the file name libobs gives D3DCompile)
 *     param NAME TYPE SLOT POS      (SLOT: the texture unit of a texture;
 *                                    POS: the byte offset in the constants)
 *     sampler INDEX NAME FILTER ADDRESS_U ADDRESS_V ADDRESS_W ANISO BORDER
 *   usage: tessaline-d3d11-hlsl EFFECT OUTDIR [TECHNIQUE [PASS]] */

extern "C" {
#include <graphics/effect-parser.h>
#include <graphics/effect.h>
#include <util/lexer.h>
}
#include "d3d11-subsystem.hpp"
#include "d3d11-shaderprocessor.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

struct made_shader {
	bool pixel = false;
	string location;
	string hlsl;
	vector<gs_shader_param> params;
	vector<unique_ptr<ShaderSampler>> samplers;
};

vector<unique_ptr<made_shader>> shaders;
bool processor_failed = false;

/* Byte offsets in the constant buffer, laid out as libobs's renderer lays
 * them out (gs_shader::BuildConstantBuffer): packed in 16-byte registers,
 * a value that would straddle one starting at the next. */
void lay_out_constants(vector<gs_shader_param> &params)
{
	size_t constant_size = 0;
	for (auto &param : params) {
		size_t size = 0;
		switch (param.type) {
		case GS_SHADER_PARAM_BOOL:
		case GS_SHADER_PARAM_INT:
		case GS_SHADER_PARAM_FLOAT:
			size = 4;
			break;
		case GS_SHADER_PARAM_INT2:
		case GS_SHADER_PARAM_VEC2:
			size = 8;
			break;
		case GS_SHADER_PARAM_INT3:
		case GS_SHADER_PARAM_VEC3:
			size = 12;
			break;
		case GS_SHADER_PARAM_INT4:
		case GS_SHADER_PARAM_VEC4:
			size = 16;
			break;
		case GS_SHADER_PARAM_MATRIX4X4:
			size = 64;
			break;
		default:
			continue;
		}
		if (param.arrayCount)
			size *= param.arrayCount;
		if (size && (constant_size & 15) != 0) {
			size_t align_max = (constant_size + 15) & ~size_t(15);
			if (size + constant_size > align_max)
				constant_size = align_max;
		}
		param.pos = constant_size;
		constant_size += size;
	}
}

gs_shader_t *make_shader(bool pixel, const char *text, const char *file)
{
	auto shader = make_unique<made_shader>();
	shader->pixel = pixel;
	shader->location = file;
	try {
		ShaderProcessor processor(nullptr);
		processor.Process(text, file);
		processor.BuildString(shader->hlsl);
		processor.BuildParams(shader->params);
		if (pixel)
			processor.BuildSamplers(shader->samplers);
		lay_out_constants(shader->params);
	} catch (const char *error) {
		cerr << file << ": " << error << "\n";
		processor_failed = true;
		return nullptr;
	}
	shaders.push_back(std::move(shader));
	return reinterpret_cast<gs_shader_t *>(shaders.back().get());
}

} // namespace

/* The graphics calls libobs's effect parser makes while it compiles an
 * effect, answered as the Direct3D 11 renderer answers them. */
extern "C" {

const char *gs_preprocessor_name(void)
{
	return "_D3D11"; /* libobs-d3d11's device_preprocessor_name */
}

gs_shader_t *gs_vertexshader_create(const char *shader, const char *file,
				    char **)
{
	return make_shader(false, shader, file);
}

gs_shader_t *gs_pixelshader_create(const char *shader, const char *file,
				   char **)
{
	return make_shader(true, shader, file);
}

gs_sparam_t *gs_shader_get_param_by_name(gs_shader_t *shader,
					 const char *name)
{
	auto *made = reinterpret_cast<made_shader *>(shader);
	for (auto &param : made->params)
		if (param.name == name)
			return reinterpret_cast<gs_sparam_t *>(&param);
	return nullptr;
}

gs_eparam_t *gs_effect_get_param_by_name(const gs_effect_t *effect,
					 const char *name)
{
	for (size_t i = 0; i < effect->params.num; i++)
		if (strcmp(effect->params.array[i].name, name) == 0)
			return &effect->params.array[i];
	return nullptr;
}

} // extern "C"

int main(int argc, char **argv)
{
	if (argc < 3 || argc > 5) {
		cerr << "usage: tessaline-d3d11-hlsl EFFECT OUTDIR [TECHNIQUE [PASS]]\n";
		return 2;
	}
	const string path = argv[1], out = argv[2];
	const string technique = argc > 3 ? argv[3] : "Draw";
	const string pass = argc > 4 ? argv[4] : "0";

	ifstream in(path, ios::binary);
	if (!in) {
		cerr << "cannot read " << path << "\n";
		return 1;
	}
	stringstream text;
	text << in.rdbuf();

	struct effect_parser parser;
	ep_init(&parser);
	gs_effect_t effect{};
	bool parsed = ep_parse(&parser, &effect, text.str().c_str(),
			       path.c_str());
	if (char *errors = error_data_buildstring(&parser.cfp.error_list)) {
		cerr << errors;
		bfree(errors);
	}
	if (!parsed || processor_failed) {
		cerr << path << ": libobs's effect parser failed\n";
		return 1;
	}

	string name = technique;
	if (name == "-" && effect.techniques.num)
		name = effect.techniques.array[0].name;
	const string wanted = "technique " + name + ", pass " + pass + ")";
	made_shader *vs = nullptr, *ps = nullptr;
	for (auto &s : shaders) {
		if (s->location.size() < wanted.size() ||
		    s->location.compare(s->location.size() - wanted.size(),
					wanted.size(), wanted) != 0)
			continue;
		(s->pixel ? ps : vs) = s.get();
	}
	if (!vs || !ps) {
		cerr << path << ": no technique " << technique << " pass "
		     << pass << "\n";
		return 1;
	}

	ofstream(out + "/vs.hlsl", ios::binary) << vs->hlsl;
	ofstream(out + "/ps.hlsl", ios::binary) << ps->hlsl;
	ofstream layout(out + "/layout.txt");
	for (made_shader *s : {vs, ps}) {
		layout << "shader " << (s->pixel ? "pixel " : "vertex ")
		       << s->location << "\n";
		for (auto &p : s->params)
			layout << "param " << p.name << " " << int(p.type)
			       << " " << p.textureID << " " << p.pos << "\n";
		for (size_t i = 0; i < s->samplers.size(); i++) {
			const gs_sampler_info &si = s->samplers[i]->info;
			layout << "sampler " << i << " " << s->samplers[i]->name
			       << " " << int(si.filter) << " "
			       << int(si.address_u) << " " << int(si.address_v)
			       << " " << int(si.address_w) << " "
			       << si.max_anisotropy << " " << si.border_color
			       << "\n";
		}
	}
	if (!layout) {
		cerr << "cannot write into " << out << "\n";
		return 1;
	}
	return 0;
}
