# shellcheck shell=bash
# Our key with one of its steps taken out, by editing the effect's text:
# what the cost scripts (gpu-estimate.sh, gpu-compile.sh) measure each step
# by. Sourced, not run.
#   effect_without STEP EFFECT   prints EFFECT's text without STEP
# Each edit must apply exactly once: when the effect no longer has the text
# an edit expects (it has been rewritten), effect_without says which edit
# and returns 1, so that the caller can mark that one row and go on.

# shellcheck disable=SC2034 # used by the scripts that source this
effect_steps=(cross ring shadow spill lit srgb)

# The edits work on the caller's $text and $step (bash's locals are seen
# by the functions a function calls).
_effect_edit_fails() { # what
	echo "effect edit for the step '$step': $1 (edit bench/cost/variants.sh)" >&2
	return 1
}
_effect_replace() { # old new
	[[ $text == *"$1"* ]] || { _effect_edit_fails "no '$1'"; return 1; }
	local rest=${text#*"$1"}
	[[ $rest != *"$1"* ]] || { _effect_edit_fails "'$1' twice"; return 1; }
	text=${text/"$1"/"$2"}
}
_effect_drop_statement() { # start: the statement from there to its ';' goes
	[[ $text == *"$1"* ]] || { _effect_edit_fails "no '$1'"; return 1; }
	local before=${text%%"$1"*} rest=${text#*"$1"}
	[[ $rest != *"$1"* ]] || { _effect_edit_fails "'$1' twice"; return 1; }
	text="$before${rest#*;}"
}

effect_without() { # step effect
	local step=$1 text d
	text=$(<"$2") || return 1
	case $step in
	cross) # the four neighbours and their decode: the pixel alone
		for d in "+ dx" "- dx" "+ dy" "- dy"; do
			_effect_replace "image.Sample(near_sampler, v_in.uv $d);" \
				"src;" || return 1
		done
		_effect_replace "float3 cn = srgb_to_linear(n.rgb * (1.0 / 6.0)) * (6.0 / max(n.a, 0.0006));" \
			"float3 cn = c;" || return 1 ;;
	ring) # the three screen samples of two texels: the pixel instead
		# (twice, as the pair sums are)
		_effect_replace "screen_pair(v_in.uv + r * float2(0.0, -1.0), px);" \
			"2.0 * src;" || return 1
		_effect_replace "screen_pair(v_in.uv + r * float2(0.866, 0.5), px);" \
			"2.0 * src;" || return 1
		_effect_replace "screen_pair(v_in.uv + r * float2(-0.866, 0.5), px);" \
			"2.0 * src;" || return 1 ;;
	shadow) # the darkest sample, the one below and the evenness test
		_effect_drop_statement "t = lerp(t, dark," || return 1
		# and the darkest's green in the reciprocals shared with the
		# spill test's hues
		_effect_replace "float4(t1.g, t2.g, t3.g, dark.g)" \
			"float4(t1.g, t2.g, t3.g, 1.0)" || return 1 ;;
	spill) # the far samples' hue keeping spill opaque
		_effect_drop_statement "k *= 1.0 - solid" || return 1 ;;
	lit) # the bound from red and blue
		_effect_drop_statement "alpha = max(alpha, saturate(max(lit.x, lit.y)" ||
			return 1 ;;
	srgb) # both curves, decode and encode (the decode's scales stay)
		_effect_replace "return lerp(c * (0.0773993808 * s * m), curve, step(0.04045 / s, c));" \
			"return c * (s * m);" || return 1
		_effect_replace "return lerp(c * 12.92, curve, step(0.0031308, c));" \
			"return c;" || return 1 ;;
	*)
		echo "effect_without: no step '$step'" >&2
		return 1 ;;
	esac
	printf '%s\n' "$text"
}
