/* Checks an effect file against what OBS's Metal renderer translates:
 *   tessaline-metal-check FILE.effect
 * prints FILE:LINE: RULE: MESSAGE for each finding; exits 1 when there is
 * one, 2 when the file cannot be read. */
#include "metal-rules.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

int main(int argc, char **argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: %s FILE.effect\n", argv[0]);
		return 2;
	}
	std::ifstream in(argv[1], std::ios::binary);
	if (!in) {
		std::fprintf(stderr, "%s: cannot read\n", argv[1]);
		return 2;
	}
	std::stringstream text;
	text << in.rdbuf();
	auto findings = metal_check_effect(text.str());
	for (const auto &f : findings)
		std::printf("%s:%d: %s: %s\n", argv[1], f.line, f.rule.c_str(),
			    f.message.c_str());
	if (!findings.empty())
		return 1;
	std::printf("%s: within what OBS's Metal renderer translates\n",
		    argv[1]);
	return 0;
}
