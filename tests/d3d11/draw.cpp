/* tessaline-d3d11-draw (a Windows program, run under Wine): compiles the
 * HLSL that libobs makes of an effect (tessaline-d3d11-hlsl) with
 * D3DCompile as libobs's Direct3D 11 renderer does (D3DCompiler_47 down to
 * _33, entry "main", vs_4_0 / ps_4_0, D3D10_SHADER_OPTIMIZATION_LEVEL1),
 * then draws each case with Direct3D 11 the way libobs draws a filter:
 * textures and samplers in libobs's slots (layout.txt), "image" through its
 * plain view and "target" through its sRGB view, a sprite over the whole
 * render target, blended as libobs's default blend state blends, over a
 * target cleared to transparent black. Writes each case's pixels as BGRA.
 *   tessaline-d3d11-draw DIR EFFECT [EFFECT_NAME]
 * DIR holds vs.hlsl, ps.hlsl, layout.txt and cases.txt (lines: NAME WIDTH
 * HEIGHT IMAGE_W IMAGE_H TARGET_W TARGET_H TARGET_FORMAT, the format "rgba"
 * or "bgra"), NAME.image.rgba and NAME.target.raw; it writes
 * NAME.d3d11.bgra. EFFECT is the effect file the HLSL was made from: a
 * compile error is shown with the effect's line it comes from, named
 * EFFECT_NAME if given. Exit 1 when
 * a shader does not compile or a draw fails, 2 for bad input. */

#include <d3d11.h>
#include <d3dcompiler.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Holds one COM reference and releases it when it goes out of scope. put() hands out the raw slot
// for a creating call to fill and does not release a pointer already there, so each object is
// filled once. Copying takes no reference of its own, so objects have to stay where they were
// made.
template<class T> struct com {
	T *p = nullptr;
	~com()
	{
		if (p)
			p->Release();
	}
	T **put() { return &p; }
	T *operator->() const { return p; }
	operator T *() const { return p; }
};

// A file that cannot be opened gives an empty string, not an error; callers notice by its size or
// by the entries they then miss. Binary mode keeps pixel bytes and line ends as they are on disk.
std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

// Dropping the carriage return lets text with either kind of line end compare equal. A final
// newline adds no empty line: "a\nb\n" gives two lines.
std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	std::stringstream s(text);
	std::string line;
	while (std::getline(s, line)) {
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		lines.push_back(line);
	}
	return lines;
}

// Only the first search needs a test, as the second finds something whenever the first does. For
// two spaces, "x y" and a tab, a is 2 and b is 4, so three characters are kept.
std::string trimmed(const std::string &s)
{
	size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
	return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

/* The generated text's line N in the effect file: the same line, as the
 * parser copies the effect's tokens and their spacing. */
std::string effect_name;

// Searches by trimmed text, so indentation does not matter, and stops at the first match: a line
// that occurs twice in the effect is reported at its first place. effect_name must be set before
// this is called.
void show_effect_line(const std::vector<std::string> &hlsl, int line,
		      const std::string &effect_path)
{
	// Lines count from 1. atoi gives 0 where no number follows the location, and that is turned
	// away here too.
	if (line < 1 || line > int(hlsl.size()))
		return;
	std::string wanted = trimmed(hlsl[line - 1]);
	std::cerr << "  HLSL line " << line << ": " << wanted << "\n";
	std::vector<std::string> effect = lines_of(read_file(effect_path));
	// An empty wanted line skips the search, since it would match the first blank line of the
	// effect.
	for (size_t i = 0; i < effect.size() && !wanted.empty(); i++)
		if (trimmed(effect[i]) == wanted) {
			std::cerr << "  " << effect_name << ":" << i + 1
				  << ": " << wanted << "\n";
			return;
		}
	std::cerr << "  (the line is not in " << effect_name
		  << " as it stands)\n";
}

/* Line numbers in D3DCompile's messages: "FILE(LINE,COL...)" from
 * Microsoft's compiler, "FILE:LINE:COL" from Wine's. */
std::vector<int> error_lines(const std::string &errors,
			     const std::string &location)
{
	std::vector<int> lines;
	size_t at = 0;
	// Each hit moves past the location before looking at the next character. With
	// "LOCATION(12,5-9): error", that character is the bracket and atoi reads 12, stopping at the
	// comma. A mention of the location with neither mark after it is passed over.
	while ((at = errors.find(location, at)) != std::string::npos) {
		at += location.size();
		if (at < errors.size() &&
		    (errors[at] == '(' || errors[at] == ':'))
			lines.push_back(atoi(errors.c_str() + at + 1));
	}
	return lines;
}

typedef HRESULT(WINAPI *compile_fn)(LPCVOID, SIZE_T, LPCSTR,
				    const D3D_SHADER_MACRO *, ID3DInclude *,
				    LPCSTR, LPCSTR, UINT, UINT, ID3DBlob **,
				    ID3DBlob **);

// Tries the newest version first and goes on if a DLL does not load or lacks the entry point. The
// module found is never unloaded, as the returned pointer is valid only while it stays in the
// process. Returns null when no version serves.
compile_fn find_compiler()
{
	/* As libobs-d3d11 looks for it. */
	for (int ver = 47; ver >= 33; ver--) {
		char name[64];
		snprintf(name, sizeof(name), "D3DCompiler_%02d.dll", ver);
		if (HMODULE module = LoadLibraryA(name))
			if (auto fn = (compile_fn)(void *)GetProcAddress(module,
								"D3DCompile"))
				return fn;
	}
	return nullptr;
}

// The location goes in as the source name, so the compiler puts it before each line number, and
// error_lines searches for the same string afterwards. Messages that come with a successful
// compile are dropped.
bool compile(compile_fn fn, const std::string &text,
	     const std::string &location, const char *target,
	     const std::string &effect_path, ID3DBlob **code)
{
	com<ID3DBlob> errors;
	HRESULT hr = fn(text.data(), text.size(), location.c_str(), nullptr,
			nullptr, "main", target,
			D3D10_SHADER_OPTIMIZATION_LEVEL1, 0, code,
			errors.put());
	std::string messages;
	if (errors && errors->GetBufferSize())
		messages.assign((const char *)errors->GetBufferPointer(),
				errors->GetBufferSize());
	// The message blob can end in a terminating zero and newlines; they are cut so that exactly
	// one newline is printed after the text.
	while (!messages.empty() &&
	       (messages.back() == '\0' || messages.back() == '\n'))
		messages.pop_back();
	if (SUCCEEDED(hr))
		return true;
	std::cerr << "D3DCompile (" << target << ") failed, HRESULT 0x"
		  << std::hex << (unsigned long)hr << std::dec << ":\n"
		  << messages << "\n";
	std::vector<std::string> hlsl = lines_of(text);
	// One mistake can bring a string of follow-on errors, so only the first three are traced back
	// to the effect.
	int shown = 0;
	for (int line : error_lines(messages, location))
		if (shown++ < 3)
			show_effect_line(hlsl, line, effect_path);
	return false;
}

struct param {
	std::string name;
	int type = 0;
	unsigned slot = 0, pos = 0;
};
// Filter and address modes are libobs's enum values as plain integers, converted by filter_mode
// and address_mode. The border is a packed colour with red in its lowest byte.
struct sampler {
	unsigned index = 0;
	std::string name;
	int filter = 0, address[3] = {}, aniso = 1;
	unsigned border = 0;
};
// Samplers keep the order of their lines in layout.txt, and that order decides the register each
// is bound to.
struct shader_layout {
	std::string location;
	std::vector<param> params;
	std::vector<sampler> samplers;
};

// Zero, and any value not listed, gives clamp.
D3D11_TEXTURE_ADDRESS_MODE address_mode(int gs)
{
	switch (gs) { /* gs_address_mode */
	case 1:
		return D3D11_TEXTURE_ADDRESS_WRAP;
	case 2:
		return D3D11_TEXTURE_ADDRESS_MIRROR;
	case 3:
		return D3D11_TEXTURE_ADDRESS_BORDER;
	case 4:
		return D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
	default:
		return D3D11_TEXTURE_ADDRESS_CLAMP;
	}
}

D3D11_FILTER filter_mode(int gs)
{
	switch (gs) { /* gs_sample_filter, as libobs-d3d11 converts it */
	case 0:
		return D3D11_FILTER_MIN_MAG_MIP_POINT;
	case 1:
		return D3D11_FILTER_MIN_MAG_MIP_LINEAR;
	case 2:
		return D3D11_FILTER_ANISOTROPIC;
	case 3:
		return D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR;
	case 4:
		return D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT;
	case 5:
		return D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR;
	case 6:
		return D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT;
	case 7:
		return D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR;
	case 8:
		return D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT;
	default:
		return D3D11_FILTER_MIN_MAG_MIP_LINEAR;
	}
}

// Both views read the same bytes: plain returns them as stored, while srgb converts colour to
// linear when sampled and leaves alpha alone.
struct texture {
	com<ID3D11Texture2D> tex;
	com<ID3D11ShaderResourceView> plain, srgb;
};

// The caller must supply w * h * 4 bytes, because Direct3D reads that much from the pointer; main
// makes sure of it with read_exact. After a failure, whatever was already created is released with
// the texture object.
bool make_texture(ID3D11Device *device, unsigned w, unsigned h, bool bgra,
		  const std::vector<uint8_t> &pixels, texture *out)
{
	/* libobs's GS_RGBA / GS_BGRA texture: typeless, with a plain and an
	 * sRGB view. */
	D3D11_TEXTURE2D_DESC td = {};
	td.Width = w;
	td.Height = h;
	td.MipLevels = 1;
	td.ArraySize = 1;
	td.Format = bgra ? DXGI_FORMAT_B8G8R8A8_TYPELESS
			 : DXGI_FORMAT_R8G8B8A8_TYPELESS;
	td.SampleDesc.Count = 1;
	td.Usage = D3D11_USAGE_DEFAULT;
	td.BindFlags = D3D11_BIND_SHADER_RESOURCE;
	// Rows are tightly packed, so the pitch is four bytes a pixel: 5120 for a width of 1280.
	D3D11_SUBRESOURCE_DATA data = {pixels.data(), w * 4, 0};
	if (FAILED(device->CreateTexture2D(&td, &data, out->tex.put())))
		return false;
	D3D11_SHADER_RESOURCE_VIEW_DESC vd = {};
	vd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
	vd.Texture2D.MipLevels = 1;
	vd.Format = bgra ? DXGI_FORMAT_B8G8R8A8_UNORM
			 : DXGI_FORMAT_R8G8B8A8_UNORM;
	if (FAILED(device->CreateShaderResourceView(out->tex, &vd,
						    out->plain.put())))
		return false;
	vd.Format = bgra ? DXGI_FORMAT_B8G8R8A8_UNORM_SRGB
			 : DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
	return SUCCEEDED(device->CreateShaderResourceView(out->tex, &vd,
							  out->srgb.put()));
}

// A missing file is reported as 0 bytes. The size must match exactly, as the upload that follows
// takes its extent from the case's dimensions and not from the data.
bool read_exact(const std::string &path, size_t size,
		std::vector<uint8_t> *out)
{
	std::string s = read_file(path);
	if (s.size() != size) {
		std::cerr << path << ": " << s.size() << " bytes, expected "
			  << size << "\n";
		return false;
	}
	out->assign(s.begin(), s.end());
	return true;
}

} // namespace

// What does not depend on a case, from the layout to the state objects, is made once. The loop
// then makes textures, canvas and buffers for each case and releases them at the end of its pass.
// The first case that fails ends the run, leaving the files of earlier cases in place.
int main(int argc, char **argv)
{
	if (argc != 3 && argc != 4) {
		std::cerr << "usage: tessaline-d3d11-draw DIR EFFECT [EFFECT_NAME]\n";
		return 2;
	}
	const std::string dir = argv[1], effect_path = argv[2];
	effect_name = argc > 3 ? argv[3] : effect_path;

	std::map<std::string, shader_layout> layouts;
	{
		std::stringstream in(read_file(dir + "/layout.txt"));
		std::string line, current;
		while (std::getline(in, line)) {
			std::stringstream s(line);
			std::string kind;
			s >> kind;
			if (kind == "shader") {
				s >> current;
				// The location can contain spaces, so the rest of the line is taken whole and the
				// space left after the shader's kind is trimmed off. Param and sampler lines
				// belong to the latest shader line above them.
				std::getline(s, layouts[current].location);
				layouts[current].location =
					trimmed(layouts[current].location);
			} else if (kind == "param") {
				param p;
				s >> p.name >> p.type >> p.slot >> p.pos;
				layouts[current].params.push_back(p);
			} else if (kind == "sampler") {
				sampler x;
				s >> x.index >> x.name >> x.filter >>
					x.address[0] >> x.address[1] >>
					x.address[2] >> x.aniso >> x.border;
				layouts[current].samplers.push_back(x);
			}
		}
	}
	// Later lookups use [], which would quietly create an empty layout for a missing shader, so
	// both are checked here first.
	if (!layouts.count("vertex") || !layouts.count("pixel")) {
		std::cerr << dir << "/layout.txt: no shaders\n";
		return 2;
	}

	compile_fn d3d_compile = find_compiler();
	if (!d3d_compile) {
		std::cerr << "no D3DCompiler_47.dll ... _33.dll\n";
		return 1;
	}
	com<ID3DBlob> vs_code, ps_code;
	bool vs_ok = compile(d3d_compile, read_file(dir + "/vs.hlsl"),
			     layouts["vertex"].location, "vs_4_0",
			     effect_path, vs_code.put());
	bool ps_ok = compile(d3d_compile, read_file(dir + "/ps.hlsl"),
			     layouts["pixel"].location, "ps_4_0",
			     effect_path, ps_code.put());
	// Tested only after both compiles, so one run shows the errors of both shaders.
	if (!vs_ok || !ps_ok)
		return 1;
	std::cout << "D3DCompile: vs_4_0 " << vs_code->GetBufferSize()
		  << " bytes, ps_4_0 " << ps_code->GetBufferSize()
		  << " bytes of bytecode\n";

	com<ID3D11Device> device;
	com<ID3D11DeviceContext> ctx;
	// Tried from the highest down. Level 10_0 is the lowest that can run vs_4_0 and ps_4_0
	// shaders.
	const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0,
					    D3D_FEATURE_LEVEL_10_1,
					    D3D_FEATURE_LEVEL_10_0};
	D3D_FEATURE_LEVEL level;
	HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE,
				       nullptr, 0, levels, 3,
				       D3D11_SDK_VERSION, device.put(), &level,
				       ctx.put());
	if (FAILED(hr)) {
		std::cerr << "D3D11CreateDevice failed: 0x" << std::hex
			  << (unsigned long)hr << "\n";
		return 1;
	}

	com<ID3D11VertexShader> vs;
	com<ID3D11PixelShader> ps;
	com<ID3D11InputLayout> input;
	/* libobs's input layout for (POSITION, TEXCOORD0): one buffer each. */
	const D3D11_INPUT_ELEMENT_DESC elements[] = {
		{"SV_Position", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0,
		 D3D11_INPUT_PER_VERTEX_DATA, 0},
		{"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 1, 0,
		 D3D11_INPUT_PER_VERTEX_DATA, 0},
	};
	// The input layout is checked against the vertex shader's input signature, which is why it
	// needs that shader's bytecode.
	if (FAILED(device->CreateVertexShader(vs_code->GetBufferPointer(),
					      vs_code->GetBufferSize(),
					      nullptr, vs.put())) ||
	    FAILED(device->CreatePixelShader(ps_code->GetBufferPointer(),
					     ps_code->GetBufferSize(), nullptr,
					     ps.put())) ||
	    FAILED(device->CreateInputLayout(elements, 2,
					     vs_code->GetBufferPointer(),
					     vs_code->GetBufferSize(),
					     input.put()))) {
		std::cerr << "creating the shaders failed\n";
		return 1;
	}

	/* The pixel shader's samplers, in the order libobs binds them. */
	std::vector<com<ID3D11SamplerState>> samplers(
		layouts["pixel"].samplers.size());
	for (size_t i = 0; i < samplers.size(); i++) {
		const sampler &x = layouts["pixel"].samplers[i];
		D3D11_SAMPLER_DESC sd = {};
		sd.Filter = filter_mode(x.filter);
		sd.AddressU = address_mode(x.address[0]);
		sd.AddressV = address_mode(x.address[1]);
		sd.AddressW = address_mode(x.address[2]);
		sd.MaxAnisotropy = x.aniso;
		sd.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
		sd.MinLOD = 0;
		sd.MaxLOD = D3D11_FLOAT32_MAX;
		// Unpacks the border from its lowest byte up into red, green, blue and alpha: 0xff0000ff
		// gives 1, 0, 0, 1.
		for (int c = 0; c < 4; c++)
			sd.BorderColor[c] =
				((x.border >> (8 * c)) & 0xff) / 255.0f;
		if (FAILED(device->CreateSamplerState(&sd,
						      samplers[i].put()))) {
			std::cerr << "sampler " << x.name << " failed\n";
			return 1;
		}
	}

	D3D11_BLEND_DESC bd = {};
	/* libobs's default blend state (gs_reset_blend_state). */
	bd.RenderTarget[0].BlendEnable = TRUE;
	// Colour is weighted by source alpha, but alpha itself by one, so it is not squared. Over the
	// cleared target, an output of (1, 0.5, 0) with alpha 0.5 is stored as (0.5, 0.25, 0) with
	// alpha 0.5, which is premultiplied.
	bd.RenderTarget[0].SrcBlend = D3D11_BLEND_SRC_ALPHA;
	bd.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
	bd.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
	bd.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
	bd.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
	bd.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
	bd.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
	com<ID3D11BlendState> blend;
	D3D11_RASTERIZER_DESC rd = {};
	rd.FillMode = D3D11_FILL_SOLID;
	// With no culling, the winding of the sprite's triangles after the projection flips y does not
	// matter.
	rd.CullMode = D3D11_CULL_NONE;
	rd.DepthClipEnable = TRUE;
	com<ID3D11RasterizerState> raster;
	if (FAILED(device->CreateBlendState(&bd, blend.put())) ||
	    FAILED(device->CreateRasterizerState(&rd, raster.put()))) {
		std::cerr << "state objects failed\n";
		return 1;
	}

	std::stringstream cases(read_file(dir + "/cases.txt"));
	std::string line;
	int drawn = 0;
	while (std::getline(cases, line)) {
		std::stringstream s(line);
		std::string name, format;
		unsigned w, h, iw, ih, tw, th;
		// A blank or incomplete line is skipped, not reported. If no line is usable, nothing is
		// drawn and the exit code is 2.
		if (!(s >> name >> w >> h >> iw >> ih >> tw >> th >> format))
			continue;
		std::vector<uint8_t> image, target;
		if (!read_exact(dir + "/" + name + ".image.rgba",
				size_t(iw) * ih * 4, &image) ||
		    !read_exact(dir + "/" + name + ".target.raw",
				size_t(tw) * th * 4, &target))
			return 2;
		texture image_tex, target_tex;
		// The image is RGBA in every case; only the target follows the format named on the line.
		if (!make_texture(device, iw, ih, false, image, &image_tex) ||
		    !make_texture(device, tw, th, format == "bgra", target,
				  &target_tex)) {
			std::cerr << name << ": textures failed\n";
			return 1;
		}

		/* The canvas: GS_RGBA, drawn through its plain view. */
		D3D11_TEXTURE2D_DESC td = {};
		td.Width = w;
		td.Height = h;
		td.MipLevels = 1;
		td.ArraySize = 1;
		td.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
		td.SampleDesc.Count = 1;
		td.Usage = D3D11_USAGE_DEFAULT;
		td.BindFlags = D3D11_BIND_RENDER_TARGET;
		com<ID3D11Texture2D> canvas, staging;
		com<ID3D11RenderTargetView> rtv;
		device->CreateTexture2D(&td, nullptr, canvas.put());
		// The canvas cannot be mapped by the CPU, so its pixels go through a staging copy.
		// CopyResource needs the same size and format on both sides, hence the reused description;
		// a staging texture may have no bind flags.
		td.Usage = D3D11_USAGE_STAGING;
		td.BindFlags = 0;
		td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
		device->CreateTexture2D(&td, nullptr, staging.put());
		if (!canvas || !staging ||
		    FAILED(device->CreateRenderTargetView(canvas, nullptr,
							  rtv.put()))) {
			std::cerr << name << ": render target failed\n";
			return 1;
		}

		/* A sprite of the canvas's size (gs_draw_sprite): positions
		 * as libobs's vec3 (16 bytes), texture coordinates 0 to 1. */
		const float fw = float(w), fh = float(h);
		// Corners run top left, top right, bottom left, bottom right, the order a strip needs to
		// make two triangles covering the rectangle. The texture coordinates follow the same
		// order.
		const float pos[16] = {0, 0, 0, 0, fw, 0, 0, 0,
				       0, fh, 0, 0, fw, fh, 0, 0};
		const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
		/* ViewProj of an orthographic view of (0, 0)-(w, h), as the
		 * registers hold it: column j of the matrix in register j. */
		float constants[16] = {2.0f / fw, 0, 0, -1, 0, -2.0f / fh, 0, 1,
				       0, 0, 0, 0.5f, 0, 0, 0, 1};
		// The matrix above maps the canvas onto clip space. At 1280 by 720, corner (1280, 720)
		// gives x = 1280 * 2 / 1280 - 1 = 1 and y = -720 * 2 / 720 + 1 = -1, the bottom right;
		// depth is 0.5 throughout, inside the clip range.
		com<ID3D11Buffer> vb_pos, vb_uv, cb;
		D3D11_BUFFER_DESC vbd = {};
		vbd.Usage = D3D11_USAGE_DEFAULT;
		vbd.BindFlags = D3D11_BIND_VERTEX_BUFFER;
		vbd.ByteWidth = sizeof(pos);
		D3D11_SUBRESOURCE_DATA vdata = {pos, 0, 0};
		device->CreateBuffer(&vbd, &vdata, vb_pos.put());
		vbd.ByteWidth = sizeof(uv);
		vdata.pSysMem = uv;
		device->CreateBuffer(&vbd, &vdata, vb_uv.put());
		// The two descriptions are reused, so bind flags, size and data pointer must all be
		// changed before this call. A constant buffer's size has to be a multiple of 16; this one
		// is 64.
		vbd.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
		vbd.ByteWidth = sizeof(constants);
		vdata.pSysMem = constants;
		device->CreateBuffer(&vbd, &vdata, cb.put());
		if (!vb_pos || !vb_uv || !cb) {
			std::cerr << name << ": buffers failed\n";
			return 1;
		}

		const float clear[4] = {0, 0, 0, 0};
		ctx->ClearRenderTargetView(rtv, clear);
		ID3D11RenderTargetView *rtvs[] = {rtv};
		ctx->OMSetRenderTargets(1, rtvs, nullptr);
		ctx->OMSetBlendState(blend, nullptr, 0xffffffff);
		ctx->RSSetState(raster);
		D3D11_VIEWPORT vp = {0, 0, fw, fh, 0, 1};
		ctx->RSSetViewports(1, &vp);
		ctx->IASetInputLayout(input);
		ctx->IASetPrimitiveTopology(
			D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
		ID3D11Buffer *vbs[] = {vb_pos, vb_uv};
		// Strides are four floats for a position and two for a texture coordinate. The buffers'
		// order must match the slots named in the input layout.
		UINT strides[] = {16, 8}, offsets[] = {0, 0};
		ctx->IASetVertexBuffers(0, 2, vbs, strides, offsets);
		ID3D11Buffer *cbs[] = {cb};
		// The buffer holds the matrix alone, at offset 0. An effect whose vertex shader reads
		// further constants needs them added here.
		ctx->VSSetConstantBuffers(0, 1, cbs);
		ctx->VSSetShader(vs, nullptr, 0);
		ctx->PSSetShader(ps, nullptr, 0);
		for (size_t i = 0; i < samplers.size(); i++) {
			ID3D11SamplerState *state = samplers[i];
			ctx->PSSetSamplers(UINT(i), 1, &state);
		}
		// Textures are matched by parameter name and bound to the unit libobs assigned. Parameters
		// with other names are ignored, so a new texture in the effect needs a branch here.
		for (const param &p : layouts["pixel"].params) {
			if (p.name == "image") {
				ID3D11ShaderResourceView *v = image_tex.plain;
				ctx->PSSetShaderResources(p.slot, 1, &v);
			} else if (p.name == "target") {
				ID3D11ShaderResourceView *v = target_tex.srgb;
				ctx->PSSetShaderResources(p.slot, 1, &v);
			}
		}
		ctx->Draw(4, 0);
		ctx->CopyResource(staging, canvas);
		D3D11_MAPPED_SUBRESOURCE map;
		// Without the do-not-wait flag, Map blocks until the draw and the copy have finished, so
		// the pixels read are final.
		if (FAILED(ctx->Map(staging, 0, D3D11_MAP_READ, 0, &map))) {
			std::cerr << name << ": readback failed\n";
			return 1;
		}
		std::vector<uint8_t> out(size_t(w) * h * 4);
		// The driver may pad rows, so RowPitch can exceed w * 4 and each row is located by the
		// pitch. The output has no padding.
		for (unsigned y = 0; y < h; y++) {
			const uint8_t *row = (const uint8_t *)map.pData +
					     size_t(y) * map.RowPitch;
			for (unsigned x = 0; x < w; x++) {
				uint8_t *o = &out[(size_t(y) * w + x) * 4];
				// Swaps red and blue: the bytes 10 20 30 40 are written as 30 20 10 40.
				o[0] = row[x * 4 + 2];
				o[1] = row[x * 4 + 1];
				o[2] = row[x * 4 + 0];
				o[3] = row[x * 4 + 3];
			}
		}
		ctx->Unmap(staging, 0);
		// The temporary stream closes at the end of this statement, so the file is flushed before
		// the next case starts.
		std::ofstream(dir + "/" + name + ".d3d11.bgra",
			      std::ios::binary)
			.write((const char *)out.data(), out.size());
		drawn++;
	}
	std::cout << "Direct3D 11 (feature level 0x" << std::hex << level
		  << std::dec << "): drew " << drawn << " cases\n";
	return drawn ? 0 : 2;
}
