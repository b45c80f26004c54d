#include "metal-rules.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace {

/* Tokens as libobs's lexer makes them: a name runs on through letters,
 * digits and '_'; a number through letters, digits and '.'; any other
 * character is a token of its own; a comment is a space. */
enum token_type { T_NAME, T_NUM, T_OTHER, T_SPACE, T_STRING };

struct token {
	token_type type;
	std::string text;
	int line;
};

std::vector<token> lex(const std::string &s)
{
	std::vector<token> out;
	int line = 1;
	size_t i = 0;
	auto name_char = [](char c) {
		return std::isalnum((unsigned char)c) || c == '_';
	};
	while (i < s.size()) {
		char c = s[i];
		size_t start = i;
		int start_line = line;
		if (c == '/' && i + 1 < s.size() &&
		    (s[i + 1] == '/' || s[i + 1] == '*')) {
			if (s[i + 1] == '/') {
				while (i < s.size() && s[i] != '\n')
					i++;
			} else {
				i += 2;
				while (i + 1 < s.size() &&
				       !(s[i] == '*' && s[i + 1] == '/'))
					line += s[i++] == '\n';
				i = std::min(i + 2, s.size());
			}
			out.push_back({T_SPACE, " ", start_line});
		} else if (std::isspace((unsigned char)c)) {
			while (i < s.size() &&
			       std::isspace((unsigned char)s[i]))
				line += s[i++] == '\n';
			out.push_back({T_SPACE, s.substr(start, i - start),
				       start_line});
		} else if (std::isalpha((unsigned char)c) || c == '_') {
			while (i < s.size() && name_char(s[i]))
				i++;
			out.push_back(
				{T_NAME, s.substr(start, i - start), line});
		} else if (std::isdigit((unsigned char)c) ||
			   (c == '.' && i + 1 < s.size() &&
			    std::isdigit((unsigned char)s[i + 1]))) {
			while (i < s.size() && (name_char(s[i]) || s[i] == '.'))
				i++;
			out.push_back(
				{T_NUM, s.substr(start, i - start), line});
		} else if (c == '"') {
			i++;
			while (i < s.size() && s[i] != '"' && s[i] != '\n')
				i++;
			i = std::min(i + 1, s.size());
			out.push_back(
				{T_STRING, s.substr(start, i - start), line});
		} else {
			out.push_back({T_OTHER, std::string(1, c), line});
			i++;
		}
	}
	return out;
}

const std::set<std::string> vector_bases = {
	"float", "half",       "int",      "uint",
	"bool",  "min16float", "min16int", "min16uint"};

bool is_type(const std::string &n)
{
	for (const auto &base : vector_bases) {
		if (n.compare(0, base.size(), base) != 0)
			continue;
		std::string dims = n.substr(base.size());
		if (dims.empty() ||
		    (dims.size() == 1 && dims[0] >= '1' && dims[0] <= '4') ||
		    (dims.size() == 3 && dims[1] == 'x' && dims[0] >= '1' &&
		     dims[0] <= '4' && dims[2] >= '1' && dims[2] <= '4'))
			return true;
	}
	return false;
}

/* Refused outright: the translation stops on these. */
const std::map<std::string, std::string> refused = {
	{"clip", "clip() is refused; return a zero alpha instead"},
	{"double", "double is refused"},
	{"texture_rect", "texture_rect is refused"},
	{"min10float", "min10float is refused"},
	{"min13int", "min13int is refused"},
};

/* Names the translation maps to Metal's. */
const std::set<std::string> mapped = {"ddx",  "ddy", "frac",
				      "lerp", "mul", "mad"};

/* Functions both languages have by the same name and arguments, passed
 * through as they are. Anything else is passed through too and does not
 * exist in Metal (rcp, sincos, asuint, ...). */
const std::set<std::string> shared_functions = {
	"abs",     "acos",   "all",         "any",      "asin",
	"atan",    "atan2",  "ceil",        "clamp",    "cos",
	"cosh",    "cross",  "determinant", "distance", "dot",
	"exp",     "exp2",   "faceforward", "floor",    "fmod",
	"fwidth",  "length", "log",         "log10",    "log2",
	"max",     "min",    "normalize",   "pow",      "reflect",
	"refract", "round",  "rsqrt",       "saturate", "sign",
	"sin",     "sinh",   "smoothstep",  "sqrt",     "step",
	"tan",     "tanh",   "transpose",   "trunc"};

const std::set<std::string> control = {"if",     "for",    "while",
				       "switch", "return", "do"};

/* Under Metal's fast math these are not promised to tell anything. */
const std::set<std::string> fast_math = {"isnan", "isinf", "isfinite"};

/* Statements and attributes of HLSL's that Metal has not. */
const std::set<std::string> hlsl_statements = {"discard"};
const std::set<std::string> hlsl_attributes = {
	"unroll",  "loop", "branch",    "flatten",
	"fastopt", "call", "forcecase", "allow_uav_condition"};

/* Words of Metal's (C++14's) that HLSL leaves free, and the names the
 * translation writes itself: a name of ours among them clashes there. */
const std::set<std::string> metal_words = {
	"alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor",
	"catch", "char", "char16_t", "char32_t", "class", "compl", "constant",
	"constexpr", "decltype", "delete", "device", "enum", "explicit",
	"export", "extern", "fragment", "friend", "goto", "kernel", "long",
	"mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr",
	"operator", "or", "or_eq", "private", "protected", "public", "register",
	"short", "signed", "sizeof", "static_assert", "template", "this",
	"thread", "thread_local", "threadgroup", "throw", "try", "typedef",
	"typename", "union", "unsigned", "using", "vertex", "virtual",
	"volatile", "wchar_t", "xor", "xor_eq",
	/* written by the translation */
	"mix", "fract", "dfdx", "dfdy", "uniforms", "main", "_main", "metal"};

const std::set<std::string> texture_methods = {
	"Sample", "SampleBias", "SampleGrad", "SampleLevel", "Load"};

struct function {
	std::string name;
	size_t body_begin, body_end; /* token indices, braces included */
	size_t params_begin, params_end;
	int line;
};

struct effect {
	std::vector<token> toks;
	std::vector<std::string> params; /* global variables, in order */
	std::set<std::string> textures;
	std::vector<std::string> samplers;
	std::vector<std::string> structs;
	std::vector<function> functions;
	std::vector<std::pair<std::string, int>> pixel_shaders; /* name, line */
};

struct checker {
	effect fx;
	std::vector<metal_finding> findings;

	void add(int line, const std::string &rule, const std::string &message)
	{
		findings.push_back({line, rule, message});
	}

	/* The next token that is not a space, from i on. */
	size_t next(size_t i) const
	{
		while (i < fx.toks.size() && fx.toks[i].type == T_SPACE)
			i++;
		return i;
	}
	size_t prev(size_t i) const
	{
		while (i > 0) {
			i--;
			if (fx.toks[i].type != T_SPACE)
				return i;
		}
		return (size_t)-1;
	}
	bool is(size_t i, const char *text) const
	{
		return i < fx.toks.size() && fx.toks[i].text == text;
	}
	/* The index past the bracket that closes the one at i. */
	size_t skip_block(size_t i, const char *open, const char *close) const
	{
		int depth = 0;
		for (; i < fx.toks.size(); i++) {
			if (is(i, open))
				depth++;
			else if (is(i, close) && --depth == 0)
				return i + 1;
		}
		return i;
	}

	void parse()
	{
		auto &t = fx.toks;
		size_t i = next(0);
		while (i < t.size()) {
			if (is(i, "struct") || is(i, "sampler_state")) {
				/* a named block, and its name kept */
				size_t n = next(i + 1);
				if (n < t.size())
					(is(i, "struct") ? fx.structs
							 : fx.samplers)
						.push_back(t[n].text);
				size_t b = n;
				while (b < t.size() && !is(b, "{"))
					b++;
				i = next(skip_block(b, "{", "}"));
				if (is(i, ";"))
					i = next(i + 1);
				continue;
			}
			if (is(i, "technique")) {
				size_t b = i;
				while (b < t.size() && !is(b, "{"))
					b++;
				size_t end = skip_block(b, "{", "}");
				for (size_t k = b; k < end; k++) {
					if (!is(k, "pixel_shader") &&
					    !is(k, "pixel_program"))
						continue;
					size_t eq = next(k + 1);
					size_t n = next(eq + 1);
					if (is(eq, "=") && n < end &&
					    t[n].type == T_NAME)
						fx.pixel_shaders.push_back(
							{t[n].text, t[n].line});
				}
				i = next(end);
				continue;
			}
			/* A declaration: qualifiers and a type, a name, then a
			 * function's parameters or a variable's end. */
			size_t a = i, name = (size_t)-1;
			std::string type;
			while (a < t.size() && t[a].type == T_NAME) {
				const std::string &w = t[a].text;
				if (w != "uniform" && w != "const" &&
				    w != "static") {
					if (type.empty())
						type = w;
					else
						name = a;
				}
				size_t n = next(a + 1);
				if (name != (size_t)-1 || n >= t.size() ||
				    t[n].type != T_NAME) {
					a = n;
					break;
				}
				a = n;
			}
			if (name == (size_t)-1) {
				i = next(a + 1);
				continue;
			}
			if (is(a, "(")) {
				function f;
				f.name = t[name].text;
				f.line = t[name].line;
				f.params_begin = a;
				f.params_end = skip_block(a, "(", ")");
				size_t b = f.params_end;
				while (b < t.size() && !is(b, "{") &&
				       !is(b, ";"))
					b++;
				f.body_begin = b;
				f.body_end = is(b, "{")
						     ? skip_block(b, "{", "}")
						     : b;
				fx.functions.push_back(f);
				i = next(f.body_end);
				continue;
			}
			fx.params.push_back(t[name].text);
			if (type.compare(0, 7, "texture") == 0)
				fx.textures.insert(t[name].text);
			/* past annotations <...> and the initialiser */
			while (a < t.size() && !is(a, ";")) {
				if (is(a, "<"))
					a = skip_block(a, "<", ">");
				else if (is(a, "{"))
					a = skip_block(a, "{", "}");
				else
					a++;
			}
			i = next(a + 1);
		}
	}

	const function *find_function(const std::string &name) const
	{
		for (const auto &f : fx.functions)
			if (f.name == name)
				return &f;
		return nullptr;
	}

	bool is_sampler(const std::string &n) const
	{
		return std::find(fx.samplers.begin(), fx.samplers.end(), n) !=
		       fx.samplers.end();
	}

	void check_tokens()
	{
		auto &t = fx.toks;
		for (size_t i = 0; i < t.size(); i++) {
			if (t[i].type != T_NAME)
				continue;
			const std::string &n = t[i].text;
			auto r = refused.find(n);
			if (r != refused.end())
				add(t[i].line, "refused", r->second);
			if (metal_words.count(n))
				add(t[i].line, "metal-name",
				    "'" + n +
					    "' is a word of Metal's or one the "
					    "translation writes: rename it");
		}
	}

	void check_function(const function &f)
	{
		auto &t = fx.toks;
		/* Parameters: textures and samplers reach a function only as
		 * the effect's own, which the translation passes on by name. */
		for (size_t i = f.params_begin; i < f.params_end; i++) {
			if (t[i].type != T_NAME)
				continue;
			if (t[i].text.compare(0, 7, "texture") == 0 ||
			    t[i].text == "sampler_state" ||
			    t[i].text == "sampler")
				add(t[i].line, "texture-use",
				    f.name + " takes a " + t[i].text +
					    " parameter: read the effect's own "
					    "texture and sampler instead");
		}
		for (size_t i = f.body_begin; i < f.body_end; i++) {
			const token &k = t[i];
			if (k.type != T_NAME)
				continue;
			size_t n = next(i + 1);
			size_t p = prev(i);
			bool member = p != (size_t)-1 && is(p, ".");
			bool call = is(n, "(");

			/* A name straight before '<' or '>' is taken for a
			 * comparison and rewritten with only the next token. */
			if (i + 1 < t.size() &&
			    (is(i + 1, "<") || is(i + 1, ">")))
				add(k.line, "comparison",
				    "'" + k.text + t[i + 1].text +
					    "': put a space between a name and "
					    "'" +
					    t[i + 1].text +
					    "', or Metal gets invalid code");

			if (fx.textures.count(k.text) && !member) {
				size_t m = next(n + 1);
				if (!is(n, ".") || m >= t.size() ||
				    !texture_methods.count(t[m].text) ||
				    !is(next(m + 1), "("))
					add(k.line, "texture-use",
					    "texture '" + k.text +
						    "' is used other than by "
						    "Sample, SampleBias, "
						    "SampleGrad, SampleLevel "
						    "or Load");
				continue;
			}
			if (member) {
				if (call && (texture_methods.count(k.text) ||
					     k.text == "GetDimensions")) {
					size_t obj = prev(p);
					if (obj == (size_t)-1 ||
					    !fx.textures.count(t[obj].text))
						add(k.line, "texture-use",
						    k.text + " on '" +
							    (obj == (size_t)-1
								     ? ""
								     : t[obj].text) +
							    "', which is not a "
							    "texture of the "
							    "effect's");
				}
				continue;
			}
			if (fast_math.count(k.text)) {
				add(k.line, "fast-math",
				    k.text + "(): Metal compiles with fast "
					     "math, which assumes there is no "
					     "NaN or infinity");
				continue;
			}
			if (hlsl_statements.count(k.text)) {
				add(k.line, "hlsl-only",
				    "'" + k.text +
					    "' is HLSL's; Metal has none");
				continue;
			}
			if (call && !mapped.count(k.text) &&
			    !shared_functions.count(k.text) &&
			    !control.count(k.text) && !is_type(k.text) &&
			    !find_function(k.text) && !refused.count(k.text) &&
			    !fast_math.count(k.text))
				add(k.line, "hlsl-only",
				    k.text + "() is not translated and Metal "
					     "has none by that name");

			/* (float3)x: a cast, which Metal's C++ reads otherwise
			 * or not at all; write float3(x). */
			if (is_type(k.text) && p != (size_t)-1 && is(p, "(") &&
			    is(n, ")")) {
				size_t after = next(n + 1);
				if (after < t.size() &&
				    (t[after].type == T_NAME ||
				     t[after].type == T_NUM || is(after, "(")))
					add(k.line, "cast",
					    "(" + k.text +
						    ") is a cast: write " +
						    k.text + "(...)");
			}
		}
		/* HLSL's attributes, [unroll] and the like. */
		for (size_t i = f.body_begin; i < f.body_end; i++) {
			if (!is(i, "["))
				continue;
			size_t n = next(i + 1);
			if (n < t.size() && hlsl_attributes.count(t[n].text) &&
			    is(next(n + 1), "]"))
				add(t[n].line, "hlsl-only",
				    "[" + t[n].text +
					    "] is an attribute of HLSL's; "
					    "Metal has none");
		}
	}

	/* What a function reads, as the translation counts it: the effect's
	 * textures (or samplers) by first use in its body, a called function's
	 * in its place. */
	std::vector<std::string> reads(const function &f, bool samplers,
				       std::set<std::string> &seen_fns)
	{
		std::vector<std::string> out;
		auto push = [&out](const std::string &n) {
			if (std::find(out.begin(), out.end(), n) == out.end())
				out.push_back(n);
		};
		auto &t = fx.toks;
		for (size_t i = f.body_begin; i < f.body_end; i++) {
			if (t[i].type != T_NAME)
				continue;
			const function *g = find_function(t[i].text);
			if (g && g != &f && !seen_fns.count(g->name)) {
				seen_fns.insert(g->name);
				for (const auto &n :
				     reads(*g, samplers, seen_fns))
					push(n);
				seen_fns.erase(g->name);
			} else if (samplers
					   ? is_sampler(t[i].text)
					   : fx.textures.count(t[i].text) > 0) {
				push(t[i].text);
			}
		}
		return out;
	}

	/* The order libobs's effect parser writes a pass's globals in: a
	 * function's own first (textures and samplers alike, by first use),
	 * then those of each function it calls not yet written, and so on. */
	void write_order(const function &f, bool samplers,
			 std::vector<std::string> &order,
			 std::set<std::string> &written)
	{
		auto &t = fx.toks;
		written.insert(f.name);
		std::vector<const function *> deps;
		for (size_t i = f.body_begin; i < f.body_end; i++) {
			if (t[i].type != T_NAME)
				continue;
			const std::string &n = t[i].text;
			if (const function *g = find_function(n)) {
				if (std::find(deps.begin(), deps.end(), g) ==
				    deps.end())
					deps.push_back(g);
			} else if ((samplers ? is_sampler(n)
					     : std::find(fx.params.begin(),
							 fx.params.end(), n) !=
						       fx.params.end()) &&
				   std::find(order.begin(), order.end(), n) ==
					   order.end()) {
				order.push_back(n);
			}
		}
		for (const function *g : deps)
			if (!written.count(g->name))
				write_order(*g, samplers, order, written);
	}

	/* The translation declares a function's textures and samplers in the
	 * order the pass declares them, and passes them in the order the
	 * function first reads them: where the two differ, two textures (or
	 * samplers) of a type arrive swapped, silently. */
	void check_pass_order(const std::string &entry, int line)
	{
		const function *main_fn = find_function(entry);
		if (!main_fn) {
			add(line, "pass",
			    "pixel shader '" + entry +
				    "' is not a function of the effect");
			return;
		}
		for (bool samplers : {false, true}) {
			std::vector<std::string> order;
			std::set<std::string> written;
			write_order(*main_fn, samplers, order, written);
			for (const std::string &name : written) {
				const function *f = find_function(name);
				std::set<std::string> seen = {name};
				std::vector<std::string> passed =
					reads(*f, samplers, seen);
				std::vector<std::string> declared;
				for (const auto &n : order)
					if (std::find(passed.begin(),
						      passed.end(),
						      n) != passed.end())
						declared.push_back(n);
				if (declared == passed)
					continue;
				auto join =
					[](const std::vector<std::string> &v) {
						std::string s;
						for (const auto &n : v)
							s += (s.empty()
								      ? ""
								      : ", ") +
							     n;
						return s;
					};
				add(f->line, "read-order",
				    f->name + " (in pass " + entry +
					    ") reads its " +
					    (samplers ? "samplers "
						      : "textures ") +
					    join(passed) +
					    " in another order than the pass "
					    "declares them (" +
					    join(declared) +
					    "): Metal hands them to it "
					    "swapped; read them in that order");
			}
		}
	}
};

} // namespace

std::vector<metal_finding> metal_check_effect(const std::string &text)
{
	checker c;
	c.fx.toks = lex(text);
	c.parse();
	c.check_tokens();
	for (const auto &f : c.fx.functions)
		c.check_function(f);
	if (c.fx.pixel_shaders.empty())
		c.add(1, "pass", "no technique names a pixel shader");
	std::set<std::string> done;
	for (const auto &[entry, line] : c.fx.pixel_shaders)
		if (done.insert(entry).second)
			c.check_pass_order(entry, line);
	std::stable_sort(c.findings.begin(), c.findings.end(),
			 [](const metal_finding &a, const metal_finding &b) {
				 return a.line < b.line;
			 });
	return c.findings;
}
