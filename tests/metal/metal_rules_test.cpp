/*
 * Feeds small effect texts to metal_check_effect and checks which rule its first finding names.
 * effect() sets each row's helpers and pixel shader body into one fixed frame, and the clean row
 * shows that the frame gives no finding of its own, so what another row reports comes from that
 * row's text. A row whose rule is nullptr wants no findings at all. Text without a pixel shader
 * cannot be built from the frame, so it has its own test.
 */
#include "metal-rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

/* A filter effect of the usual shape; a case adds globals and helper
 * functions before the pixel shader and gives its body. */
std::string effect(const std::string &helpers, const std::string &body)
{
	// The frame declares image before target, the order the read-order rows are judged against.
	// Helpers go in after the textures and def_sampler, which they use, and before PSKey, which
	// calls them.
	return R"(uniform float4x4 ViewProj;
uniform texture2d image;
uniform texture2d target;

sampler_state def_sampler {
	Filter   = Linear;
	AddressU = Clamp;
	AddressV = Clamp;
};

struct VertData {
	float4 pos : POSITION;
	float2 uv  : TEXCOORD0;
};

VertData VSDefault(VertData v_in)
{
	VertData vert_out;
	vert_out.pos = mul(float4(v_in.pos.xyz, 1.0), ViewProj);
	vert_out.uv  = v_in.uv;
	return vert_out;
}
)" + helpers + R"(
float4 PSKey(VertData v_in) : TARGET
{
)" + body + R"(
}

technique Draw
{
	pass
	{
		vertex_shader = VSDefault(v_in);
		pixel_shader  = PSKey(v_in);
	}
}
)";
}

// Reads image, then target, in the order they are declared, and leaves c and bg for the row's own
// lines to change.
const std::string reads =
	"\tfloat4 c = image.Sample(def_sampler, v_in.uv);\n"
	"\tfloat4 bg = target.Sample(def_sampler, v_in.uv);\n";
// Needs both c and bg, so a row that leaves out reads must declare the two itself, as the texture
// parameter row does.
const std::string ret = "\treturn lerp(bg, c, c.a);\n";

// A helper with target read first is a read-order finding; the pixel shader doing the same itself
// is not.
const std::string swapped_reads = R"(
float4 both(float2 uv)
{
	float4 b = target.Sample(def_sampler, uv);
	return image.Sample(def_sampler, uv) * b;
}
)";

struct rule_case {
	const char *name;
	std::string helpers;
	std::string body;
	const char *rule; /* the first finding's, or nullptr for none */
};

// Spacing inside these strings is part of the case: c.r < 0.5 is clean, while c.r<0.5 and c.g<=
// 0.1 are comparison findings. 0.5<c.r, with the number on the left, is clean too.
const rule_case cases[] = {
	{"clean", "", reads + ret, nullptr},
	{"spaced comparisons", "",
	 reads +
		 "\tc.r = c.r < 0.5 ? 0.0 : c.r;\n\tc.g = c.g >= c.b ? c.b : "
		 "c.g;\n" +
		 ret,
	 nullptr},
	{"name<number", "", reads + "\tc.r = c.r<0.5 ? 0.0 : c.r;\n" + ret,
	 "comparison"},
	{"name>name", "", reads + "\tc.g = c.g>c.b ? c.b : c.g;\n" + ret,
	 "comparison"},
	{"name<=number", "",
	 reads + "\tbool dim = c.g<= 0.1;\n\tc *= dim ? 0.0 : 1.0;\n" + ret,
	 "comparison"},
	{"number<name is not rewritten", "",
	 reads + "\tc.r = 0.5<c.r ? 0.0 : c.r;\n" + ret, nullptr},
	{"rcp", "", reads + "\tc.r = rcp(c.g);\n" + ret, "hlsl-only"},
	{"sincos", "", reads + "\tfloat s, k;\n\tsincos(c.r, s, k);\n" + ret,
	 "hlsl-only"},
	{"asuint", "", reads + "\tuint u = asuint(c.r);\n\tc.r = u;\n" + ret,
	 "hlsl-only"},
	{"constructors and shared functions", "",
	 reads +
		 "\tc.rgb = float3(saturate(c.r), clamp(c.g, 0.0, 1.0), "
		 "frac(exp2(log2(c.b))));\n"
		 "\tfloat3x3 m = float3x3(1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, "
		 "0.0, 1.0);\n"
		 "\tc.rgb = mul(c.rgb, m) + abs(ddx(v_in.uv.x)) + mad(c.r, "
		 "c.g, c.b);\n" +
		 ret,
	 nullptr},
	{"cast", "", reads + "\tfloat3 v = (float3)c.r;\n\tc.rgb = v;\n" + ret,
	 "cast"},
	{"cast of a bracket", "", reads + "\tc.r = (float)(c.g + c.b);\n" + ret,
	 "cast"},
	{"brackets are no cast", "",
	 reads + "\tc.r = (c.g) * 2.0;\n\tc.g = float(c.b);\n" + ret, nullptr},
	{"clip", "", reads + "\tclip(c.a - 0.5);\n" + ret, "refused"},
	{"double", "", reads + "\tdouble d = c.r;\n\tc.r = d;\n" + ret,
	 "refused"},
	{"texture_rect", "uniform texture_rect plate;\n", reads + ret,
	 "refused"},
	{"discard", "", reads + "\tif (c.a < 0.5)\n\t\tdiscard;\n" + ret,
	 "hlsl-only"},
	{"unroll", "",
	 reads + "\t[unroll] for (int i = 0; i < 2; i++)\n\t\tc.r += 0.1;\n" +
		 ret,
	 "hlsl-only"},
	{"isnan", "", reads + "\tc.r = isnan(c.r) ? 0.0 : c.r;\n" + ret,
	 "fast-math"},
	{"a local named mix", "",
	 reads + "\tfloat mix = 0.5;\n\tc *= mix;\n" + ret, "metal-name"},
	{"a local named thread", "",
	 reads + "\tfloat thread = 0.5;\n\tc *= thread;\n" + ret, "metal-name"},
	{"a texture parameter",
	 "float4 grab(texture2d t, float2 uv)\n{\n\treturn "
	 "t.Sample(def_sampler, uv);\n}\n",
	 "\tfloat4 c = grab(image, v_in.uv);\n\tfloat4 bg = "
	 "target.Sample(def_sampler, v_in.uv);\n" +
		 ret,
	 "texture-use"},
	{"GetDimensions", "",
	 reads + "\tuint w, h;\n\timage.GetDimensions(w, h);\n\tc.r = w;\n" +
		 ret,
	 "texture-use"},
	{"a helper reading in declaration order",
	 "float4 both(float2 uv)\n{\n\tfloat4 a = image.Sample(def_sampler, "
	 "uv);\n"
	 "\treturn a * target.Sample(def_sampler, uv);\n}\n",
	 reads + "\tc *= both(v_in.uv);\n" + ret, nullptr},
	{"a helper reading target first", swapped_reads,
	 reads + "\tc *= both(v_in.uv);\n" + ret, "read-order"},
	{"the pixel shader reading target first through a helper",
	 "float4 bg_at(float2 uv)\n{\n\treturn target.Sample(def_sampler, "
	 "uv);\n}\n",
	 "\tfloat4 bg = bg_at(v_in.uv);\n\tfloat4 c = "
	 "image.Sample(def_sampler, v_in.uv);\n" +
		 ret,
	 "read-order"},
	{"the pixel shader reading target first itself", "",
	 "\tfloat4 bg = target.Sample(def_sampler, v_in.uv);\n"
	 "\tfloat4 c = image.Sample(def_sampler, v_in.uv);\n" +
		 ret,
	 nullptr},
	{"two samplers swapped in a helper",
	 "sampler_state near_sampler {\n\tFilter = Point;\n};\n\n"
	 "float4 two(float2 uv)\n{\n\treturn image.Sample(near_sampler, uv) +\n"
	 "\t       image.Sample(def_sampler, uv);\n}\n",
	 reads + "\tc += two(v_in.uv);\n" + ret, "read-order"},
};

TEST(rules, table)
{
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		auto findings = metal_check_effect(effect(c.helpers, c.body));
		std::string all;
		for (const auto &f : findings)
			all += std::to_string(f.line) + ": " + f.rule + ": " +
			       f.message + "\n";
		// Rows that want nothing stop here, since findings[0] below needs a finding to exist.
		if (!c.rule) {
			EXPECT_TRUE(findings.empty()) << all;
			continue;
		}
		// ASSERT leaves the whole test, so the rows after one without a finding are not run; a
		// wrong rule name below only marks its row and the loop goes on.
		ASSERT_FALSE(findings.empty()) << "no finding, want " << c.rule;
		EXPECT_EQ(findings[0].rule, c.rule) << all;
	}
}

TEST(rules, no_pixel_shader)
{
	auto findings = metal_check_effect("uniform texture2d image;\n");
	// Asserted first because the next line indexes the vector.
	ASSERT_EQ(findings.size(), 1u);
	EXPECT_EQ(findings[0].rule, "pass");
}

} // namespace
